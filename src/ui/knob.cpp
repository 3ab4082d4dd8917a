/*
 * A pan knob that keeps its own angle in radians, between −kMaxAngle and kMaxAngle. Drags and
 * double-clicks go through turnTo, which repaints and emits changed; setValue follows the mixer
 * without emitting anything. The readout follows hover and drag.
 */
#include "ui/knob.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/readout_text_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

Knob::Knob(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::SizeVerCursor);
}

// The value is compared with the last given value, not with the angle, so a repeated value does
// not pull the knob back during a drag. A value of 0.5 gives 0.5 · 3π/4 ≈ 1.18 rad.
void Knob::setValue(double value) {
  if (givenValue_ == value) return;
  givenValue_ = value;
  const double next = value * kMaxAngle;
  if (next == angle_) return;
  angle_ = next;
  update();
  if (readout_.isShown()) showReadout();
}

void Knob::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) lastY_ = event->position().y();
}

void Knob::mouseMoveEvent(QMouseEvent* event) {
  if (!lastY_) return;
  const double y = event->position().y();
  // Screen y grows downwards, so an upward drag gives a negative dy and a larger angle. The full
  // travel of 2 · 3π/4 ≈ 4.71 rad takes about 471 pixels.
  const double dy = y - *lastY_;
  lastY_ = y;
  turnTo(std::clamp(angle_ - kRadiansPerPixel * dy, -kMaxAngle, kMaxAngle));
  showReadout();
}

void Knob::mouseReleaseEvent(QMouseEvent*) {
  if (!hovered_) readout_.hide();
  // Only a release that ends a drag emits released.
  if (!lastY_) return;
  lastY_.reset();
  emit released();
}

void Knob::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The drag is dropped so that the release that follows emits nothing more.
  lastY_.reset();
  turnTo(0.0);
  emit released();  // a step of its own
  showReadout();
}

void Knob::enterEvent(QEnterEvent*) {
  hovered_ = true;
  showReadout();
}

void Knob::leaveEvent(QEvent*) {
  hovered_ = false;
  if (!lastY_) readout_.hide();
}

void Knob::turnTo(double next) {
  if (next == angle_) return;  // at a stop
  angle_ = next;
  update();
  emit changed(std::clamp(next / kMaxAngle, -1.0, 1.0));
}

void Knob::showReadout() {
  readout_.show(panText(angle_ / kMaxAngle), QPointF(width() / 2.0, 0));
}

void Knob::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size_, size_);
  const QPointF c = box.center();
  const qreal r = size_ / 2.0 - 1.0;

  // Scale: the travel between the stops as a faint arc, its centre marked.
  QPen arc(theme::withAlpha(theme::kAmber, 50), 1.5, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Qt counts in sixteenths of a degree, counterclockwise from 3 o'clock. The arc starts at −45°
  // and spans 270° to 225°, which is ±135° from the top: the knob's two stops.
  p.drawArc(ring, (90 - 135) * 16, 270 * 16);

  // The cap: a dark disc lit from above with a bevelled rim.
  const qreal capR = r - 3.5;
  QRadialGradient cap(QPointF(c.x(), c.y() - capR * 0.6), capR * 1.6);
  cap.setColorAt(0.0, theme::kHandle);
  cap.setColorAt(0.6, theme::kPanelTop);
  cap.setColorAt(1.0, theme::kWell);
  p.setPen(QPen(theme::kShadow, 1.0));
  p.setBrush(cap);
  p.drawEllipse(c, capR, capR);
  p.setPen(QPen(theme::withAlpha(Qt::white, 28), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, capR - 1.5, capR - 1.5);

  // The indicator bar near the edge, turned by the angle (0 points straight up).
  p.translate(c);
  // Converts radians to degrees. With y pointing down, a positive rotation turns clockwise, so a
  // positive angle points the bar right.
  p.rotate(angle_ * 180.0 / std::numbers::pi);
  const QRectF bar(-1.5, -capR + 2.5, 3.0, capR * 0.42);
  QPainterPath barPath;
  barPath.addRoundedRect(bar, 1.5, 1.5);
  theme::paintGlow(p, barPath, theme::kAmber, 1.5);
  p.fillPath(barPath, theme::kAmber);
}

}  // namespace ostinel::ui
