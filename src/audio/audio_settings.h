#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

#include "audio/audio_io.h"

namespace ostinel::audio {

// The musician's choice of sound server API and buffer size as the preferences keep it, and
// what a buffer costs in latency.
struct AudioSettings {
  // "auto", "jack" or "pulse".
  static inline const QString kBackendKey = QStringLiteral("audioBackend");
  // Frames the device holds ahead.
  static inline const QString kBufferFramesKey = QStringLiteral("audioBufferFrames");
  // The sizes offered to choose from; the engine takes any size between the first and last.
  static constexpr std::array<std::size_t, 6> kOfferedBufferFrames{64, 128, 256, 512, 1024, 2048};
  static constexpr std::size_t kDefaultBufferFrames = 1024;

  // None: automatic. Anything but "jack" or "pulse" (absent, misspelt) is automatic too.
  static std::optional<AudioIo::Kind> backendFrom(const std::optional<QString>& stored);
  static QString backendText(std::optional<AudioIo::Kind> backend);
  // A stored size outside the offered range (absent, not a number, 0) is the default.
  static std::size_t bufferFramesFrom(std::optional<int> stored);
  // The time the buffer holds at the mixing rate, in ms rounded to one decimal.
  static double latencyMs(std::size_t frames);
};

}  // namespace ostinel::audio
