#pragma once

#include "audio/engine.h"
#include "recorder/capture.h"

namespace ostinel {

// The engine's output timing as the capture takes it, to relate the input's frames to the
// output's. The engine outlives every capture that asks.
inline recorder::OutputClock outputClockOf(const audio::Engine& engine) {
  return [&engine]() -> std::optional<recorder::OutputTiming> {
    const auto timing = engine.outputTiming();
    if (!timing) return std::nullopt;
    return recorder::OutputTiming{timing->originNs, timing->epoch, timing->fromFrame, timing->settledFrame,
                                  timing->suspectFrame};
  };
}

}  // namespace ostinel
