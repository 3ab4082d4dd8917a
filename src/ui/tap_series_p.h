#pragma once

#include <deque>
#include <optional>

#include "base/scheduler.h"

namespace ostinel::ui {

// The taps of one tap-tempo series: up to the five most recent tap times, in whole
// milliseconds of the wall clock. A pause of more than two seconds starts a new series.
class TapSeries {
 public:
  static constexpr long long kMaxGapMs = 2000;
  static constexpr std::size_t kMaxTaps = 5;

  // Adds a tap at `now` and answers the series' average interval in milliseconds once it
  // holds two taps or more (0 when the taps fell within one millisecond).
  std::optional<double> tap(WallClock::time_point now);

  // 60000 / interval: the tempo of an average interval, unrounded and unclamped.
  static double tempoOf(double intervalMs) { return 60000.0 / intervalMs; }

 private:
  std::deque<long long> times_;
};

}  // namespace ostinel::ui
