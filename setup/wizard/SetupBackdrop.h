#pragma once

#include <QColor>
#include <QWidget>

namespace corvane::setup {

// The full-screen window behind the wizard: horizontal bands from blue
// down to black, and the program's title with a drop shadow.
class SetupBackdrop final : public QWidget {
  Q_OBJECT

 public:
  explicit SetupBackdrop(QWidget* parent = nullptr);

  // The height of one band in a window `height` pixels high: a two hundredth
  // of it, at least one pixel.
  static int BandHeight(int height);
  // Band `index` from the top: blue of intensity 240 less the index, then
  // black.
  static QColor BandColor(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvane::setup
