#pragma once

#include <QString>

namespace ostinel::ui {

// What a fader's and a pan knob's readouts say.

// A linear gain (the fader's value, 1.0 at the top) in decibels with one decimal:
// "-6.0 dB", "0.0 dB"; "-inf dB" for silence.
QString gainText(double gain);

// A pan position -1 (left) .. 1 (right) as a whole percentage of the way to a side:
// "L 35%", "R 100%"; "C" for anything that rounds to the centre.
QString panText(double pan);

}  // namespace ostinel::ui
