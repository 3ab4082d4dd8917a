#pragma once

#include <QColor>
#include <QString>
#include <chrono>
#include <cstdint>

namespace ostinel::ui {

// The texts of the time display.

// A song position in frames at `sampleRate`: minutes, ":", two digits of seconds, ".", three
// digits of milliseconds (cut, not rounded: a frame shows the millisecond it lies in):
// 7.25 s reads 0:07.250, 125 s reads 2:05.000. Before the start reads as the start.
QString songTimeText(std::int64_t frames, int sampleRate);
// Bar and beat, both from 1: "12.3".
QString barBeatText(long long bar, int beat);

// The recording time left for `minutes` (negative: not yet known), in its colour: more than
// 5 minutes green, more than 2 amber, otherwise red with a warning instead of the time.
struct AvailableTime {
  QString text;
  QColor colour;
};
AvailableTime availableTime(double minutes);

// "Disk space: " + the free space in MB with one decimal + " MB".
QString diskSpaceText(std::int64_t freeBytes);

}  // namespace ostinel::ui
