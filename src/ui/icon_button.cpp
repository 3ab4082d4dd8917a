/*
 * Paints the symbols of IconButton, small round buttons without text. Each symbol function draws
 * in coordinates centred on the button, set up by paintEvent's translate, within a radius of about
 * 10 px. paintEvent adds a faint disc under the pointer or while pressed, only when the button is
 * enabled, then chooses the painter function and colour by symbol_. Undo and redo share one arrow,
 * mirrored, which turns faint when disabled.
 */
#include "ui/icon_button_p.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

void paintGear(QPainter& p, const QColor& c) {
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    // Sixteen steps alternate between outer radius 10 and inner radius 7.6, each spanning pi/8.
    // The −pi/16 offset centres tooth 0 on angle 0, pointing right.
    const double a = std::numbers::pi * i / teeth - std::numbers::pi / (teeth * 2);
    const double a2 = a + std::numbers::pi / teeth;
    const double r = (i % 2 == 0) ? 10.0 : 7.6;
    if (i == 0) gear.moveTo(r * std::cos(a), r * std::sin(a));
    gear.lineTo(r * std::cos(a), r * std::sin(a));
    gear.lineTo(r * std::cos(a2), r * std::sin(a2));
  }
  gear.closeSubpath();
  // With odd-even fill, the inner circle of radius 3.4 becomes a hole rather than filled area.
  gear.addEllipse(QPointF(0, 0), 3.4, 3.4);
  gear.setFillRule(Qt::OddEvenFill);
  p.fillPath(gear, c);
}

void paintCircledText(QPainter& p, const QColor& c, const QString& glyph, const QFont& base) {
  p.setPen(QPen(c, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(0, 0), 9.5, 9.5);
  QFont f = base;
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  // The glyph is centred in the circle's bounding square.
  p.drawText(QRectF(-9.5, -9.5, 19, 19), Qt::AlignCenter, glyph);
}

void paintResetArrow(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt arc angles are sixteenths of a degree, counted counter-clockwise. The arc starts at 110°
  // and sweeps 290° to 400°, which is 40°, leaving a 70° gap at the top.
  p.drawArc(QRectF(-8, -8, 16, 16), 110 * 16, 290 * 16);
  // Arrowhead at the arc's open end, pointing along it.
  const double a = 110.0 * std::numbers::pi / 180.0;
  // The point at 110° on the radius-8 circle, with y negated because widget y grows downward:
  // about (−2.7, −7.5).
  const QPointF tip(8 * std::cos(a), -8 * std::sin(a));
  QPainterPath head;
  head.moveTo(tip + QPointF(-5.0, -3.0));
  head.lineTo(tip + QPointF(2.5, -1.5));
  head.lineTo(tip + QPointF(-1.0, 5.0));
  head.closeSubpath();
  p.fillPath(head, c);
}

void paintExit(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath door;
  // A door frame open on its right side, with an arrow leaving through the gap.
  door.moveTo(1, -9);
  door.lineTo(-8, -9);
  door.lineTo(-8, 9);
  door.lineTo(1, 9);
  p.drawPath(door);
  p.drawLine(QPointF(-3, 0), QPointF(9, 0));
  QPainterPath head;
  head.moveTo(5, -4);
  head.lineTo(9, 0);
  head.lineTo(5, 4);
  p.drawPath(head);
}

// A hooked arrow turning back to the left (undo); mirrored, to the right (redo).
void paintTurnArrow(QPainter& p, const QColor& c, bool mirrored) {
  // Flipping x about the button's centre turns the undo path into the redo arrow.
  if (mirrored) p.scale(-1, 1);
  p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath hook;
  hook.moveTo(-6, -3);
  hook.lineTo(3, -3);
  hook.cubicTo(QPointF(11, -3), QPointF(11, 8), QPointF(3, 8));
  hook.lineTo(-2, 8);
  p.drawPath(hook);
  QPainterPath head;
  head.moveTo(-9, -3);
  head.lineTo(-3.5, -8);
  head.lineTo(-3.5, 2);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.fillPath(head, c);
}

}  // namespace

IconButton::IconButton(Symbol symbol, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

// The fixed size is set again from sizeHint() after compact_ changes.
void IconButton::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  setFixedSize(sizeHint());
  update();
}

void IconButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void IconButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The disc is drawn before the translate, in widget coordinates inset by 1 px.
  if (isEnabled() && (hovered_ || isDown())) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(Qt::white, isDown() ? 40 : 20));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  p.translate(width() / 2.0, height() / 2.0);
  switch (symbol_) {
    case Symbol::settings: paintGear(p, theme::kIconGrey); break;
    case Symbol::help: paintCircledText(p, theme::kBlueAccent, QStringLiteral("?"), font()); break;
    case Symbol::about: paintCircledText(p, theme::kBlueAccent, QStringLiteral("i"), font()); break;
    case Symbol::reset: paintResetArrow(p, theme::kRedAccent); break;
    case Symbol::quit: paintExit(p, theme::kText); break;
    case Symbol::undo: paintTurnArrow(p, isEnabled() ? theme::kText : theme::kFaint, false); break;
    case Symbol::redo: paintTurnArrow(p, isEnabled() ? theme::kText : theme::kFaint, true); break;
  }
}

}  // namespace ostinel::ui
