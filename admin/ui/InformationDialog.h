#pragma once

#include <QDialog>

namespace corvane::admin {

// A caption, a text and OK: the About box and the help text.
class InformationDialog final : public QDialog {
  Q_OBJECT

 public:
  InformationDialog(const QString& caption, const QString& text, QWidget* parent);
};

}  // namespace corvane::admin
