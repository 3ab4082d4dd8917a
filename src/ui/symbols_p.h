#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// Symbols the tool dialogs draw themselves, so they stay sharp at any pixel ratio.
namespace ostinel::ui::symbols {

// A speedometer: a gauge arc with a needle (the stand-in for the auto-BPM icon).
void paintSpeedometer(QPainter& p, const QRectF& box, const QColor& colour);
// An eighth note struck through: nothing to analyse.
void paintNoNote(QPainter& p, const QRectF& box, const QColor& colour);
// A play triangle, and a stop square, centred in the box.
void paintPlay(QPainter& p, const QRectF& box, const QColor& colour);
void paintStop(QPainter& p, const QRectF& box, const QColor& colour);
// A loudspeaker with one sound wave (`louder`: three).
void paintSpeaker(QPainter& p, const QRectF& box, const QColor& colour, bool louder);

}  // namespace ostinel::ui::symbols
