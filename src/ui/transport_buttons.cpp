/*
 * Paints the three transport keys by Kind with QPainter, fixes each one's size from its kind, and
 * accepts clicks only inside the circle. setActive stores the flag and repaints only on a change.
 * paintEvent reads that flag and isDown() to choose between the symbols and the pressed look.
 */
#include "ui/transport_buttons_p.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/theme_p.h"

namespace ostinel::ui {

TransportButton::TransportButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // Relies on kind_ being set in the initialiser list. Play and record become 56 px squares, and
  // stop a 44 px square.
  setFixedSize(sizeHint());
  setToolTip(kind == Kind::play   ? QStringLiteral("Play / Pause")
             : kind == Kind::stop ? QStringLiteral("Stop")
                                  : QStringLiteral("Record"));
}

QSize TransportButton::sizeHint() const {
  switch (kind_) {
    case Kind::play: return {56, 56};
    case Kind::stop: return {44, 44};
    case Kind::record: return {56, 56};
  }
  // Reached only by a value outside the three kinds.
  return {};
}

void TransportButton::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  update();
}

bool TransportButton::hitButton(const QPoint& pos) const {
  // The whole circle counts, including the ring.
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  const double r = width() / 2.0;
  // Only the width is used, as every kind is square. On a 56 px button (r = 28), a press at the
  // corner lies about 39.6 px from the centre and is ignored.
  return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void TransportButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Keeps the circles 2 px inside the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  const QPointF c = box.center();
  const double r = box.width() / 2.0;
  // Held down, the play disc and the record dot shrink to 92 %. Stop shows the press through its
  // fill colour instead.
  const double pressed = isDown() ? 0.92 : 1.0;

  switch (kind_) {
    case Kind::play: {
      QPainterPath disc;
      disc.addEllipse(c, r * pressed, r * pressed);
      theme::paintGlow(p, disc, theme::withAlpha(theme::kAmber, 90), 2);
      // The gradient's centre lies half a radius above the middle, so the disc is lighter at the
      // top.
      QRadialGradient fill(c - QPointF(0, r * 0.5), r * 1.6);
      fill.setColorAt(0.0, theme::kAmber.lighter(120));
      fill.setColorAt(1.0, theme::kAmber.darker(120));
      p.fillPath(disc, fill);
      p.setPen(Qt::NoPen);
      p.setBrush(theme::kWell);
      if (active_) {
        // Two bars, each 0.2 r wide and 0.72 r tall, at −0.30 r and +0.10 r, leaving a 0.2 r gap
        // centred on the middle.
        p.drawRoundedRect(QRectF(c.x() - r * 0.30, c.y() - r * 0.36, r * 0.2, r * 0.72), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + r * 0.10, c.y() - r * 0.36, r * 0.2, r * 0.72), 1.5, 1.5);
      } else {
        QPainterPath tri;
        // Spans −0.24 r to +0.44 r across, so the right-pointing triangle sits slightly right of
        // the geometric centre.
        tri.moveTo(c.x() - r * 0.24, c.y() - r * 0.40);
        tri.lineTo(c.x() + r * 0.44, c.y());
        tri.lineTo(c.x() - r * 0.24, c.y() + r * 0.40);
        tri.closeSubpath();
        p.drawPath(tri);
      }
      break;
    }
    case Kind::stop: {
      p.setPen(QPen(theme::withAlpha(Qt::white, 40), 1.0));
      p.setBrush(isDown() ? theme::kControlEdge : theme::kPanelTop);
      p.drawEllipse(c, r, r);
      p.setPen(Qt::NoPen);
      p.setBrush(theme::kText);
      p.drawRoundedRect(QRectF(c.x() - r * 0.36, c.y() - r * 0.36, r * 0.72, r * 0.72), 2, 2);
      break;
    }
    case Kind::record: {
      // Half the 3 px ring pen is 1.5 px, so the ring's outer edge lands exactly on r.
      const double ringR = r - 1.5;
      QPainterPath circle;
      circle.addEllipse(c, ringR, ringR);
      if (active_) {
        theme::paintGlow(p, circle, theme::kRed, 2);
        p.fillPath(circle, theme::kRed);
      }
      p.setPen(QPen(theme::kRed, 3.0));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, ringR, ringR);
      p.setPen(Qt::NoPen);
      p.setBrush(active_ ? QColor(Qt::white) : theme::kRed);
      p.drawEllipse(c, r * 0.38 * pressed, r * 0.38 * pressed);
      break;
    }
  }
}

}  // namespace ostinel::ui
