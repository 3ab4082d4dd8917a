// The song's loop: its range, its in and out points set where the song stands, on and off.
#include <algorithm>

#include "mixer/mixer_notifier.h"

namespace ostinel {

std::optional<audio::SongLoop> MixerNotifier::loopToPlay() const {
  if (!state_.isLoopOn || !state_.loopRange) return std::nullopt;
  return audio::SongLoop{state_.loopRange->first, state_.loopRange->second};
}

void MixerNotifier::setLoopRange(std::optional<FrameRange> frames) {
  if (frames) {
    auto [in, out] = *frames;
    if (out < in) std::swap(in, out);
    in = std::max<std::int64_t>(0, in);
    frames = out > in ? std::optional(FrameRange{in, out}) : std::nullopt;
  }
  if (frames == state_.loopRange) return;
  install(state_.withLoopRange(frames));
  if (state_.isLoopOn) relocate(std::nullopt);  // a playback goes on under the new range
}

void MixerNotifier::setLoopIn() {
  const std::int64_t here = songFrameNow();
  const std::int64_t songEnd = framesAt(state_.maxDuration);
  std::int64_t out = state_.loopRange ? state_.loopRange->second : songEnd;
  if (out <= here) out = songEnd;
  if (out > here) setLoopRange(FrameRange{here, out});
}

void MixerNotifier::setLoopOut() {
  const std::int64_t here = songFrameNow();
  std::int64_t in = state_.loopRange ? state_.loopRange->first : 0;
  if (in >= here) in = 0;
  if (here > in) setLoopRange(FrameRange{in, here});
}

void MixerNotifier::setLoopOn(bool on) {
  if (on == state_.isLoopOn) return;
  install(state_.copyWith({.isLoopOn = on}));
  if (state_.loopRange) relocate(std::nullopt);
}

}  // namespace ostinel
