/*
 * Paints the backdrop in paintEvent using the two static helpers, which keep band geometry and
 * colours testable without a window.
 */
#include "setup/wizard/SetupBackdrop.h"

#include <QPainter>

#include <algorithm>

#include "platform/strings/StringIds.h"
#include "provider/config/sheet/SettingsPage.h"

namespace corvane::setup {
namespace {

constexpr int kBands = 200;
constexpr int kBrightestBlue = 240;
constexpr QPoint kShadowAt(25, 25);
constexpr QPoint kTitleAt(20, 20);

}  // namespace

SetupBackdrop::SetupBackdrop(QWidget* parent) : QWidget(parent) {
  setWindowTitle(config::SheetText(strings::IDS_SETUP_TITLE));
  // The bands cover every pixel, so Qt need not clear the window before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// A 600-pixel window gives 3-pixel bands; a window under 400 pixels gets 1-pixel bands, so fewer
// than 200 bands are drawn.
int SetupBackdrop::BandHeight(int height) { return std::max(1, height / kBands); }

QColor SetupBackdrop::BandColor(int index) {
  // Index 240 and beyond is black.
  return QColor(0, 0, std::max(0, kBrightestBlue - index));
}

void SetupBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int band = BandHeight(height());
  int index = 0;
  for (int top = 0; top < height(); top += band, ++index)
    painter.fillRect(0, top, width(), band, BandColor(index));

  QFont font(QStringLiteral("DejaVu Serif"));
  // A 600-pixel window gives 50-pixel text; the size is held between 24 and 56.
  font.setPixelSize(std::clamp(height() / 12, 24, 56));
  font.setBold(true);
  font.setItalic(true);
  painter.setFont(font);
  const QString title = config::SheetText(strings::IDS_SETUP_BACKDROP_TITLE);
  const QRect room = rect();
  painter.setPen(Qt::black);
  // The black copy sits five pixels further down and right, and is drawn first so the white title
  // lies over it.
  painter.drawText(room.translated(kShadowAt), Qt::AlignLeft | Qt::AlignTop, title);
  painter.setPen(Qt::white);
  painter.drawText(room.translated(kTitleAt), Qt::AlignLeft | Qt::AlignTop, title);
}

}  // namespace corvane::setup
