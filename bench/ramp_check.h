#pragma once

// Counts what a listener heard go wrong in a ramp (frame i holds 1000 + i % kRampPeriod, see
// testing::writeRamp): gaps, runs of silence inside the sound, where a player ran dry; and
// breaks, where the ramp jumps (frames lost, repeated or reordered). Feed it the heard left
// channel from before the sound starts to its last sounding frame.
#include <cstdint>
#include <cstdlib>

namespace ostinel::bench {

class RampCheck {
 public:
  static constexpr int kLow = 1000, kPeriod = 30000;  // as testing::writeRamp writes it

  void feed(std::int16_t sample) {
    if (sample == 0) {
      if (started_ && !inGap_) ++gaps_;
      inGap_ = started_;
      return;
    }
    if (started_ && !inGap_ && !follows(previous_, sample)) ++breaks_;
    started_ = true;
    inGap_ = false;
    previous_ = sample;
  }
  // A gap still open when the sound ended is no gap: the player was stopped.
  int gaps() const { return gaps_ - (inGap_ ? 1 : 0); }
  int breaks() const { return breaks_; }
  bool heard() const { return started_; }

 private:
  // The next frame of the ramp, give or take the float round trips of the players.
  static bool follows(int previous, int next) {
    constexpr int kSlack = 2;
    if (std::abs(next - previous - 1) <= kSlack) return true;
    return previous >= kLow + kPeriod - 1 - kSlack && next <= kLow + kSlack;  // the wrap
  }
  bool started_ = false;
  bool inGap_ = false;
  int previous_ = 0;
  int gaps_ = 0;
  int breaks_ = 0;
};

}  // namespace ostinel::bench
