#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

// The look of the main screen: a dark desk with amber accents. Every custom-drawn widget
// takes its colours from here so the screen reads as one piece of gear.
namespace ostinel::ui::theme {

inline const QColor kBackground(0x12, 0x12, 0x12);
inline const QColor kPanel(0x1C, 0x1C, 0x1E);
inline const QColor kPanelTop(0x26, 0x26, 0x29);
inline const QColor kDialogPanel(0x1E, 0x1E, 0x20);  // the face of every dialog
inline const QColor kBezel(0x0A, 0x0A, 0x0A);
inline const QColor kEdge(0x33, 0x33, 0x36);
inline const QColor kText(0xF2, 0xF2, 0xF2);
inline const QColor kDimText(255, 255, 255, 178);  // white at 70 %
inline const QColor kFaint(255, 255, 255, 40);

inline const QColor kAmber(0xFF, 0xC1, 0x07);
inline const QColor kOrange(0xFF, 0x98, 0x00);
inline const QColor kOrangeAccent(0xFF, 0xAB, 0x40);
inline const QColor kDeepOrange(0xFF, 0x57, 0x22);
inline const QColor kRed(0xF4, 0x43, 0x36);
inline const QColor kRedAccent(0xFF, 0x52, 0x52);
inline const QColor kYellow(0xFF, 0xEB, 0x3B);
inline const QColor kGreen(0x4C, 0xAF, 0x50);
inline const QColor kGreenAccent(0x69, 0xF0, 0xAE);
inline const QColor kDarkGreen(0x1B, 0x5E, 0x20);
inline const QColor kBlue(0x21, 0x96, 0xF3);
inline const QColor kBlueAccent(0x44, 0x8A, 0xFF);
inline const QColor kLightBlueAccent(0x40, 0xC4, 0xFF);
inline const QColor kGrey(0x42, 0x42, 0x42);
inline const QColor kIconGrey(0x9E, 0x9E, 0x9E);
inline const QColor kAmberHover(0xFF, 0xCA, 0x28);
inline const QColor kAmberPressed(0xFF, 0xB3, 0x00);

// The hardware's greys, from the deepest shadow up to a lit edge.
inline const QColor kShadow(0x05, 0x05, 0x05);        // the hairline under a bar, a cap's outline
inline const QColor kOutline(0x10, 0x10, 0x10);       // around a thumb or a cap
inline const QColor kWell(0x14, 0x14, 0x16);          // the inside of a button, a knob's lower rim
inline const QColor kTrough(0x16, 0x16, 0x18);        // a scroll bar's groove, a strip's foot
inline const QColor kInset(0x19, 0x19, 0x1B);         // a box set into a dialog
inline const QColor kRaised(0x2A, 0x2A, 0x2D);        // a floating message, a cap's shadowed middle
inline const QColor kControlEdge(0x3A, 0x3A, 0x3E);   // a field's border, a pressed button
inline const QColor kCapLow(0x45, 0x45, 0x49);        // a fader cap's lower bevel
inline const QColor kHandle(0x4A, 0x4A, 0x4E);        // a scroll handle, a knob's lit rim, a scale tick
inline const QColor kCapHigh(0x5A, 0x5A, 0x5E);       // a fader cap's upper bevel

inline QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// A colour as a style sheet writes it.
inline QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The top bar's shading, lit from above.
inline QLinearGradient topBarGradient(qreal top, qreal bottom) {
  QLinearGradient g(QPointF(0, top), QPointF(0, bottom));
  g.setColorAt(0.0, QColor(0x22, 0x22, 0x25));
  g.setColorAt(1.0, QColor(0x18, 0x18, 0x1A));
  return g;
}

// The transport bar's shading between `top` and `bottom`; the slider paints it behind itself.
inline QLinearGradient transportGradient(qreal top, qreal bottom) {
  QLinearGradient g(QPointF(0, top), QPointF(0, bottom));
  g.setColorAt(0.0, QColor(0x1A, 0x1A, 0x1C));
  g.setColorAt(1.0, QColor(0x22, 0x22, 0x25));
  return g;
}

// A soft halo around `shape`: strokes of growing width and falling opacity, cheap enough to
// draw on every meter frame and free of the banding a single blur would need a pixmap for.
inline void paintGlow(QPainter& p, const QPainterPath& shape, const QColor& colour, qreal reach) {
  p.save();
  p.setBrush(Qt::NoBrush);
  const int steps = 5;
  for (int i = steps; i >= 1; --i) {
    const qreal width = reach * 2.0 * i / steps;
    p.setPen(
        QPen(withAlpha(colour, 22 + (steps - i) * 10), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
  }
  p.restore();
}

// An eighth note, the stand-in for the logo and the mark of a track with audio.
inline void paintNote(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const qreal w = box.width();
  const qreal h = box.height();
  const QRectF head(box.left() + w * 0.12, box.top() + h * 0.64, w * 0.42, h * 0.30);
  p.translate(head.center());
  p.rotate(-20);
  p.drawEllipse(QRectF(-head.width() / 2, -head.height() / 2, head.width(), head.height()));
  p.rotate(20);
  p.translate(-head.center());
  const qreal stemX = head.right() - w * 0.06;
  p.drawRect(QRectF(stemX, box.top() + h * 0.1, w * 0.08, h * 0.68));
  QPainterPath flag;
  flag.moveTo(stemX + w * 0.08, box.top() + h * 0.1);
  flag.cubicTo(stemX + w * 0.12, box.top() + h * 0.3, stemX + w * 0.5, box.top() + h * 0.32, stemX + w * 0.32,
               box.top() + h * 0.6);
  flag.cubicTo(stemX + w * 0.36, box.top() + h * 0.4, stemX + w * 0.16, box.top() + h * 0.34,
               stemX + w * 0.08, box.top() + h * 0.3);
  flag.closeSubpath();
  p.drawPath(flag);
  p.restore();
}

}  // namespace ostinel::ui::theme
