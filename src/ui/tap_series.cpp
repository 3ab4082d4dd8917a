#include "ui/tap_series_p.h"

namespace ostinel::ui {

std::optional<double> TapSeries::tap(WallClock::time_point now) {
  // Rounded toward minus infinity, as whole milliseconds since the epoch.
  const long long t = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (!times_.empty() && t - times_.back() > kMaxGapMs) times_.clear();
  times_.push_back(t);
  if (times_.size() > kMaxTaps) times_.pop_front();
  if (times_.size() < 2) return std::nullopt;
  // The differences between neighbours add up to last minus first.
  return static_cast<double>(times_.back() - times_.front()) / static_cast<double>(times_.size() - 1);
}

}  // namespace ostinel::ui
