// The song's loop: its range, its in and out points set where the song stands, on and off.
#include <algorithm>

#include "mixer/transport.h"

namespace ostinel {

std::optional<audio::SongLoop> Transport::loopToPlay() const {
  if (!state().isLoopOn || !state().loopRange) return std::nullopt;
  return audio::SongLoop{state().loopRange->first, state().loopRange->second};
}

void Transport::setLoopRange(std::optional<FrameRange> frames) {
  if (frames) {
    auto [in, out] = *frames;
    if (out < in) std::swap(in, out);
    in = std::max<std::int64_t>(0, in);
    frames = out > in ? std::optional(FrameRange{in, out}) : std::nullopt;
  }
  if (frames == state().loopRange) return;
  store_.install(state().withLoopRange(frames));
  if (state().isLoopOn) relocate(std::nullopt);  // a playback goes on under the new range
}

void Transport::setLoopIn() {
  const std::int64_t here = songFrameNow();
  const std::int64_t songEnd = framesAt(state().maxDuration);
  std::int64_t out = state().loopRange ? state().loopRange->second : songEnd;
  if (out <= here) out = songEnd;
  if (out > here) setLoopRange(FrameRange{here, out});
}

void Transport::setLoopOut() {
  const std::int64_t here = songFrameNow();
  std::int64_t in = state().loopRange ? state().loopRange->first : 0;
  if (in >= here) in = 0;
  if (here > in) setLoopRange(FrameRange{in, here});
}

void Transport::setLoopOn(bool on) {
  if (on == state().isLoopOn) return;
  store_.install(state().copyWith({.isLoopOn = on}));
  if (state().loopRange) relocate(std::nullopt);
}

}  // namespace ostinel
