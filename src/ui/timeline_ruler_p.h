#pragma once

#include <QPainter>
#include <QRect>
#include <cstdint>
#include <optional>

#include "ui/timeline_mapping.h"

namespace ostinel::ui {

// The timeline's ruler in `box`: bars and beats of the song's tempo and time signature on
// its upper half, minutes and seconds on its lower half. Marks are spaced so that their
// labels never crowd, and only those over the columns `fromX` .. `toX` are drawn.
// The loop's range, when there is one, lies under the marks as a band, brighter while the loop
// is on.
struct RulerGrid {
  int bpm = 120;
  int beatsPerBar = 4;
};
struct RulerLoop {
  std::int64_t in = 0;
  std::int64_t out = 0;
  bool on = false;
};
void paintRuler(QPainter& p, const QRect& box, int fromX, int toX, const TimelineMapping& map,
                const RulerGrid& grid, const std::optional<RulerLoop>& loop = std::nullopt);

// The ruler's labels: "m:ss", or "m:ss.t" for steps under a second.
QString rulerTime(std::int64_t tenths, bool showTenths);

}  // namespace ostinel::ui
