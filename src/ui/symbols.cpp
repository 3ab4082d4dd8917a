/*
 * Vector symbols, each drawn in a single colour inside the largest square that fits the given box.
 * Sizes are fractions of that square's side, so a symbol scales with the box; every function saves
 * and restores the painter's state around its own drawing.
 */
#include "ui/symbols_p.h"

#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/theme_p.h"

namespace ostinel::ui::symbols {
namespace {

// A square of the box's smaller side, centred in it.
QRectF squareIn(const QRectF& box) {
  const qreal side = std::min(box.width(), box.height());
  QRectF square(0, 0, side, side);
  square.moveCenter(box.center());
  return square;
}

}  // namespace

void paintSpeedometer(QPainter& p, const QRectF& box, const QColor& colour) {
  const QRectF s = squareIn(box);
  const qreal w = s.width();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, w * 0.1, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // The dial reaches 5 percent of the side below the square. Its arc runs from -20 to 200 degrees,
  // leaving a gap at the bottom. For a side of 20, the dial is 16 wide and the needle 5.76 long.
  const QRectF dial = s.adjusted(w * 0.1, w * 0.15, -w * 0.1, w * 0.05);
  p.drawArc(dial, -20 * 16, 220 * 16);
  const QPointF hub(dial.center());
  const double angle = 50.0 * std::numbers::pi / 180.0;  // pointing up and right
  p.setPen(QPen(colour, w * 0.09, Qt::SolidLine, Qt::RoundCap));
  // The sine is negated because screen y grows downward, so 50 degrees points up and to the right.
  p.drawLine(hub, hub + QPointF(std::cos(angle), -std::sin(angle)) * dial.width() * 0.36);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(hub, w * 0.08, w * 0.08);
  p.restore();
}

void paintNoNote(QPainter& p, const QRectF& box, const QColor& colour) {
  const QRectF s = squareIn(box);
  // The note is inset 12 percent at the sides and 8 percent at the top and bottom; the stroke then
  // crosses it diagonally, top-left to bottom-right, inset 12 percent.
  theme::paintNote(p, s.adjusted(s.width() * 0.12, s.height() * 0.08, -s.width() * 0.12, -s.height() * 0.08),
                   colour);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, s.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(s.topLeft() + QPointF(s.width() * 0.12, s.height() * 0.12),
             s.bottomRight() - QPointF(s.width() * 0.12, s.height() * 0.12));
  p.restore();
}

void paintPlay(QPainter& p, const QRectF& box, const QColor& colour) {
  const QRectF s = squareIn(box);
  QPainterPath triangle;
  // The triangle spans 30 to 82 percent across and 20 to 80 percent down, its tip at mid-height.
  triangle.moveTo(s.left() + s.width() * 0.3, s.top() + s.height() * 0.2);
  triangle.lineTo(s.left() + s.width() * 0.82, s.center().y());
  triangle.lineTo(s.left() + s.width() * 0.3, s.bottom() - s.height() * 0.2);
  triangle.closeSubpath();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(triangle, colour);
  p.restore();
}

void paintStop(QPainter& p, const QRectF& box, const QColor& colour) {
  const QRectF s = squareIn(box);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // Inset 24 percent on every side: a side of 20 gives a 9.6-pixel square with 2-pixel corners.
  p.drawRoundedRect(s.adjusted(s.width() * 0.24, s.height() * 0.24, -s.width() * 0.24, -s.height() * 0.24), 2,
                    2);
  p.restore();
}

void paintSpeaker(QPainter& p, const QRectF& box, const QColor& colour, bool louder) {
  const QRectF s = squareIn(box);
  const qreal w = s.width();
  QPainterPath body;
  // The body is a box from 10 to 28 percent across, flaring into a cone that ends at the square's
  // middle.
  body.moveTo(s.left() + w * 0.1, s.top() + w * 0.38);
  body.lineTo(s.left() + w * 0.28, s.top() + w * 0.38);
  body.lineTo(s.left() + w * 0.5, s.top() + w * 0.18);
  body.lineTo(s.left() + w * 0.5, s.top() + w * 0.82);
  body.lineTo(s.left() + w * 0.28, s.top() + w * 0.62);
  body.lineTo(s.left() + w * 0.1, s.top() + w * 0.62);
  body.closeSubpath();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(body, colour);
  p.setPen(QPen(colour, w * 0.07, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QPointF centre(s.left() + w * 0.5, s.center().y());
  // Each wave is a 90-degree arc facing right from the cone's mouth, with radius 0.22, 0.34 or
  // 0.46 of the side; only the first is drawn unless louder is set.
  for (int wave = 1; wave <= (louder ? 3 : 1); ++wave) {
    const qreal r = w * (0.1 + 0.12 * wave);
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }
  p.restore();
}

}  // namespace ostinel::ui::symbols
