#pragma once

#include "audio/engine.h"
#include "audio/input_tap.h"
#include "recorder/capture.h"

namespace ostinel {

// What the engine's duplex back end captures, as the recorder reads it. The engine outlives
// every capture that reads.
class EngineDuplexInput final : public recorder::DuplexInput {
 public:
  explicit EngineDuplexInput(audio::Engine& engine) : engine_(engine) {}
  std::optional<std::int64_t> offsetFrames() const override { return engine_.inputOffsetFrames(); }
  bool read(std::int64_t& firstFrame, QByteArray& frames) override {
    audio::InputTap* tap = engine_.inputTap();
    if (tap == nullptr) return false;
    std::optional<audio::InputTap::Block> block = tap->pop();
    if (!block) return false;
    firstFrame = block->firstFrame;
    frames.append(reinterpret_cast<const char*>(block->samples.data()),
                  static_cast<qsizetype>(block->frames) * 4);
    return true;
  }

 private:
  audio::Engine& engine_;
};

}  // namespace ostinel
