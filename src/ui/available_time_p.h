#pragma once

#include <QColor>
#include <QString>
#include <chrono>
#include <cstdint>

namespace ostinel::ui {

// The texts of the time display.

// Whole seconds (at least two digits, not wrapped at 60), ".", then three digits of
// milliseconds: 7.25 s reads 07.250, 125 s reads 125.000.
QString runningTimeText(std::chrono::microseconds elapsed);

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
