/*
 * Paints the strip buttons by hand: a rounded face inset by the glow margin, a glow when lit, a
 * top-lit gradient, a darker layer while pressed, and a bold 11 px label. setLit and setUnlitFill
 * repaint only when the value really changes, so ChannelStrip::setTrack can call them on every
 * update.
 */
#include "ui/control_btn_p.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/theme_p.h"

namespace ostinel::ui {

ControlBtn::ControlBtn(const QString& label, QColor litColour, std::optional<QColor> unlitFill, bool round,
                       QWidget* parent)
    : QAbstractButton(parent), litColour_(litColour), unlitFill_(unlitFill), round_(round) {
  setText(label);
  setFocusPolicy(Qt::NoFocus);  // the screen keeps the keyboard
  setCursor(Qt::PointingHandCursor);
  setFixedSize(kWidth, kHeight);
}

void ControlBtn::setLit(bool lit) {
  // Same value: no repaint.
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void ControlBtn::setUnlitFill(std::optional<QColor> fill) {
  if (fill == unlitFill_) return;
  unlitFill_ = fill;
  update();
}

QColor ControlBtn::faceColour() const {
  // Unlit with no fill set: plain grey.
  return lit_ ? litColour_ : unlitFill_.value_or(theme::kGrey);
}

QColor ControlBtn::labelColour() const {
  return lit_ ? QColor(Qt::black) : theme::kDimText;
}

void ControlBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by kGlowReach (4) on every side: the 46 by 32 widget has a 38 by 24 face.
  const QRectF face = QRectF(rect()).adjusted(kGlowReach, kGlowReach, -kGlowReach, -kGlowReach);
  // A round button's radius is half the height (12 px), which makes it a pill.
  const qreal radius = round_ ? face.height() / 2 : 4.0;
  QPainterPath shape;
  shape.addRoundedRect(face, radius, radius);

  if (lit_) theme::paintGlow(p, shape, litColour_, kGlowReach);

  // The face: a slight top-lit gradient so the cap reads as a physical button.
  const QColor base = faceColour();
  QLinearGradient fill(face.topLeft(), face.bottomLeft());
  // Unlit faces get stronger shading (125/115) than lit ones (112/105).
  fill.setColorAt(0.0, base.lighter(lit_ ? 112 : 125));
  fill.setColorAt(1.0, base.darker(lit_ ? 105 : 115));
  p.setPen(QPen(lit_ ? base.lighter(130) : theme::withAlpha(Qt::black, 160), 1.0));
  p.setBrush(fill);
  p.drawPath(shape);
  // Held down: darkened by black at alpha 60.
  if (isDown()) p.fillPath(shape, theme::withAlpha(Qt::black, 60));

  QFont f = font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(labelColour());
  p.drawText(face, Qt::AlignCenter, text());
}

}  // namespace ostinel::ui
