#pragma once

#include <map>

namespace ostinel {

// What the meters show, sent on a signal of its own about ten times a second while anything
// plays or records: the mixer state holds no level, so a view that shows no meter
// never redraws for one.
struct MeterLevels {
  std::map<int, double> tracks;  // each track's peak after its fader, linear; a missing id is silence
  double master = 0.0;           // the mix's peak after the master fader, linear
  double input = -160.0;         // dBFS of the running take's input; -160 when none

  double track(int trackId) const {
    const auto it = tracks.find(trackId);
    return it == tracks.end() ? 0.0 : it->second;
  }
  bool operator==(const MeterLevels&) const = default;
};

}  // namespace ostinel
