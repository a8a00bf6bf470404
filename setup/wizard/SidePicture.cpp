/*
 * Paints the wizard's side picture in code on a 164 by 314 pixmap: a sky gradient, a globe near
 * the top, and a dashed line from the globe down to the middle one of three workstations on a LAN
 * bar, with two envelopes along that line. Each helper sets its own pen and brush, so the order of
 * the drawing calls only decides what lies on top.
 */
#include "setup/wizard/SidePicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::setup {
namespace {

constexpr int kWidth = 164;
constexpr int kHeight = 314;
const QColor kInk(20, 32, 64);
const QColor kPaper(250, 250, 240);
const QColor kScreen(90, 200, 230);

// A monitor on a stand, its screen's top left corner at `at`.
void DrawWorkstation(QPainter& p, QPoint at) {
  p.setPen(QPen(kInk, 2));
  p.setBrush(QColor(200, 205, 215));
  p.drawRoundedRect(QRect(at, QSize(40, 30)), 3, 3);
  p.setBrush(kScreen);
  p.drawRect(QRect(at + QPoint(5, 5), QSize(30, 20)));
  p.setBrush(QColor(200, 205, 215));
  p.drawRect(QRect(at + QPoint(15, 30), QSize(10, 6)));
  p.drawRect(QRect(at + QPoint(6, 36), QSize(28, 5)));
}

// A closed envelope centred on `centre`.
void DrawEnvelope(QPainter& p, QPointF centre, qreal width) {
  const qreal height = width * 0.62;
  const QRectF body(centre - QPointF(width / 2, height / 2), QSizeF(width, height));
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  p.drawRect(body);
  QPainterPath flap;
  flap.moveTo(body.topLeft());
  flap.lineTo(body.center().x(), body.top() + height * 0.55);
  flap.lineTo(body.topRight());
  p.drawPath(flap);
}

// The Internet: a globe with meridians and parallels.
void DrawGlobe(QPainter& p, QPointF centre, qreal radius) {
  QRadialGradient sea(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
  sea.setColorAt(0, QColor(120, 190, 255));
  sea.setColorAt(1, QColor(20, 80, 170));
  p.setPen(QPen(kPaper, 2));
  p.setBrush(sea);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(230, 240, 255, 170), 1.2));
  // Meridians: ellipses as tall as the globe but 0.35 and 0.7 of its width; the vertical line
  // drawn next is the central one.
  for (const qreal f : {0.35, 0.7}) p.drawEllipse(centre, radius * f, radius);
  p.drawLine(centre - QPointF(0, radius), centre + QPointF(0, radius));
  for (const qreal f : {-0.5, 0.0, 0.5}) {
    const qreal y = centre.y() + f * radius;
    // Each parallel ends on the rim: at f = 0.5 and radius 38, the half length is 38 × √0.75 ≈
    // 32.9.
    const qreal half = radius * std::sqrt(1 - f * f);
    p.drawLine(QPointF(centre.x() - half, y), QPointF(centre.x() + half, y));
  }
}

}  // namespace

QPixmap DrawSidePicture() {
  // fillRect below covers every pixel, since a new QPixmap's contents are undefined.
  QPixmap picture(kWidth, kHeight);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kHeight);
  sky.setColorAt(0, QColor(10, 30, 110));
  sky.setColorAt(0.6, QColor(40, 110, 190));
  sky.setColorAt(1, QColor(170, 210, 240));
  p.fillRect(picture.rect(), sky);

  // With radius 38 the globe reaches down to y = 100, where the dashed line starts.
  const QPointF globe(kWidth / 2.0, 62);
  DrawGlobe(p, globe, 38);

  // The LAN, and the one machine with the modem line up to the Internet.
  const int lanY = 262;
  p.setPen(QPen(kInk, 3));
  p.drawLine(18, lanY, kWidth - 18, lanY);
  QPen dial(kPaper, 2, Qt::DashLine);
  p.setPen(dial);
  p.drawLine(QPointF(kWidth / 2.0, 100), QPointF(kWidth / 2.0, 200));
  // Monitors 40 wide at x 12, 62 and 112 have centres 32, 82 and 132; the middle one sits at
  // kWidth / 2, under the dashed line, which ends at the screens' top, y = 200.
  for (const int x : {12, 62, 112}) {
    // Set on every pass because DrawWorkstation leaves a 2-pixel pen behind.
    p.setPen(QPen(kInk, 3));
    // The drop runs from the stand's foot, 200 + 36 + 5 = 241, down to the LAN bar.
    p.drawLine(x + 20, 241, x + 20, lanY);
    DrawWorkstation(p, QPoint(x, 200));
  }
  DrawEnvelope(p, QPointF(kWidth / 2.0 - 20, 150), 30);
  DrawEnvelope(p, QPointF(kWidth / 2.0 + 22, 125), 24);
  return picture;
}

}  // namespace corvane::setup
