/*
 * Implements the fader's geometry, pointer gestures and painting. capCentreY and valueAt convert
 * between value and pixel position, keeping the cap's centre half a cap height inside each end.
 * Presses and moves go through dragTo and moveTo, which emit changed only on a real change.
 * released marks the end of a gesture: at once after a drag, after the double-click interval for a
 * plain click (through the single-shot clickEnd_ timer), or at a double-click. The readout follows
 * the cap while the fader is hovered or dragged.
 */
#include "ui/fader_p.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/readout_text_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {
constexpr double kCapHeight = 22.0;
constexpr double kCapWidth = 28.0;
constexpr double kSlotWidth = 4.0;
}  // namespace

Fader::Fader(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(34, 60);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setCursor(Qt::PointingHandCursor);
  // Single shot, so a waiting click gesture ends exactly once, when the timer fires released().
  clickEnd_.setSingleShot(true);
  connect(&clickEnd_, &QTimer::timeout, this, &Fader::released);
}

// A value set from outside is stored and shown without emitting changed, so setting it from the
// mixer state does not echo back.
void Fader::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  update();
  if (readout_.isShown()) showReadout();
}

double Fader::capCentreY(double value) const {
  const double top = kCapHeight / 2;
  const double bottom = height() - kCapHeight / 2;
  // For example, at height 200 the centre travels from y 189 (value 0) to y 11 (value 1), and
  // value 0.5 puts it at 100. Values outside 0 to 1 are clamped.
  return bottom - (bottom - top) * std::clamp(value, 0.0, 1.0);
}

double Fader::valueAt(double y) const {
  const double top = kCapHeight / 2;
  const double bottom = height() - kCapHeight / 2;
  // A widget no taller than one cap has no travel, so every point reads as 0 rather than dividing
  // by a zero or negative span.
  if (bottom <= top) return 0.0;
  return std::clamp((bottom - y) / (bottom - top), 0.0, 1.0);
}

void Fader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A new press first ends any click gesture still waiting, so two gestures never overlap.
  endHeldClick();
  dragging_ = true;
  moved_ = false;
  const double y = event->position().y();
  const double capY = capCentreY(value_);
  // Grabbing the cap keeps it under the pointer; a press beside it jumps there.
  grabOffset_ = std::abs(y - capY) <= kCapHeight / 2 ? y - capY : 0.0;
  // The jump happens on the press itself, so a click without movement still sets the value.
  dragTo(y);
}

void Fader::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  moved_ = true;
  dragTo(event->position().y());
}

void Fader::mouseReleaseEvent(QMouseEvent*) {
  if (!hovered_) readout_.hide();
  // Only a release that ends a press counts. After a double-click, dragging_ is already false, so
  // this returns early.
  if (!std::exchange(dragging_, false)) return;
  if (moved_) {
    emit released();
  } else {
    // A click that never moved waits for a possible double-click before it ends its gesture.
    clickEnd_.start(QApplication::doubleClickInterval());
  }
}

void Fader::endHeldClick() {
  if (!clickEnd_.isActive()) return;
  clickEnd_.stop();
  emit released();
}

// The second press of a double-click: back to unity gain, not a jump to the pointer. With the
// first press's jump it makes one step.
void Fader::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Stopping the timer folds the first press's jump into this gesture, so one released() covers
  // both.
  clickEnd_.stop();
  dragging_ = false;
  moveTo(1.0);
  emit released();
  showReadout();
}

void Fader::enterEvent(QEnterEvent*) {
  hovered_ = true;
  showReadout();
}

void Fader::leaveEvent(QEvent*) {
  hovered_ = false;
  // During a drag the readout stays after the pointer leaves; the release then hides it.
  if (!dragging_) readout_.hide();
}

void Fader::dragTo(double y) {
  moveTo(valueAt(y - grabOffset_));
  showReadout();
}

void Fader::moveTo(double next) {
  if (next == value_) return;
  value_ = next;
  update();
  emit changed(next);
}

void Fader::showReadout() {
  readout_.show(gainText(value_), QPointF(width() / 2.0, capCentreY(value_) - kCapHeight / 2));
}

void Fader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = width() / 2.0;
  const double top = kCapHeight / 2;
  const double bottom = height() - kCapHeight / 2;

  // Scale ticks on both sides of the slot, every tenth of the travel.
  p.setPen(QPen(theme::withAlpha(Qt::white, 38), 1.0));
  for (int i = 0; i <= 10; ++i) {
    // Each tick is rounded to a whole pixel and shifted by half a pixel so the 1 px line covers
    // one pixel row. Ticks 0, 5 and 10 are the longer ones.
    const double y = std::round(bottom - (bottom - top) * i / 10.0) + 0.5;
    const double len = (i % 5 == 0) ? 6.0 : 3.5;
    p.drawLine(QPointF(cx - kCapWidth / 2 + 1, y), QPointF(cx - kCapWidth / 2 + 1 + len, y));
    p.drawLine(QPointF(cx + kCapWidth / 2 - 1 - len, y), QPointF(cx + kCapWidth / 2 - 1, y));
  }

  // The slot, and its active part from the bottom to the cap.
  const QRectF slot(cx - kSlotWidth / 2, top - 2, kSlotWidth, bottom - top + 4);
  QPainterPath slotPath;
  slotPath.addRoundedRect(slot, 2, 2);
  p.fillPath(slotPath, theme::kBezel);
  const double capY = capCentreY(value_);
  // The active part runs from the cap's centre down to the bottom of the slot, which reaches 2 px
  // past the end of the travel.
  const QRectF active(slot.left(), capY, slot.width(), slot.bottom() - capY);
  QPainterPath activePath;
  activePath.addRoundedRect(active, 2, 2);
  p.fillPath(activePath, accent_);

  // The cap: a ridged block with a line in the accent colour at its centre.
  const QRectF cap(cx - kCapWidth / 2, capY - kCapHeight / 2, kCapWidth, kCapHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(Qt::black, 110));
  // A translucent shadow 2 px below the cap, painted before the body.
  p.drawRoundedRect(cap.translated(0, 2), 3, 3);
  QLinearGradient body(cap.topLeft(), cap.bottomLeft());
  body.setColorAt(0.0, theme::kCapHigh);
  body.setColorAt(0.45, theme::kEdge);
  body.setColorAt(0.55, theme::kRaised);
  body.setColorAt(1.0, theme::kCapLow);
  p.setPen(QPen(theme::kOutline, 1.0));
  p.setBrush(body);
  p.drawRoundedRect(cap, 3, 3);
  p.setPen(QPen(theme::withAlpha(Qt::white, 30), 1.0));
  for (const double dy : {-6.0, -3.0, 3.0, 6.0}) {
    p.drawLine(QPointF(cap.left() + 4, capY + dy + 0.5), QPointF(cap.right() - 4, capY + dy + 0.5));
  }
  p.setPen(QPen(accent_, 2.0));
  p.drawLine(QPointF(cap.left() + 3, capY), QPointF(cap.right() - 3, capY));
}

}  // namespace ostinel::ui
