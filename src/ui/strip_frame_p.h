#pragma once

#include <QColor>
#include <QHBoxLayout>
#include <QPainter>
#include <QRect>

namespace ostinel::ui {

// The body of a strip: a brushed dark panel with a bevelled edge, optionally framed in a
// colour (the master strip's deep orange).
void paintStripFrame(QPainter& p, const QRect& area, const QColor& edge, const QColor& frame);

// The body's vertical shading for a strip spanning `top` to `bottom` (in the painter's
// coordinates), so a widget inside the strip can paint its own backdrop and stay opaque.
QLinearGradient stripBodyGradient(qreal top, qreal bottom);

// The fader and its meter side by side, centred: the middle row of every strip.
QHBoxLayout* faderRow(QWidget* fader, QWidget* meter);

}  // namespace ostinel::ui
