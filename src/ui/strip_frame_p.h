#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

namespace ostinel::ui {

// The body of a strip: a brushed dark panel with a bevelled edge, optionally framed in a
// colour (the master strip's deep orange).
void paintStripFrame(QPainter& p, const QRect& area, const QColor& edge, const QColor& frame);

}  // namespace ostinel::ui
