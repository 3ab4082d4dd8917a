/*
 * Translates the stored audio settings to and from engine values: backend text to a kind, a stored
 * buffer size to a frame count within the offered range, and frames to milliseconds for display.
 * The static_assert keeps the offered range and the default equal to the engine's limits.
 */
#include "audio/audio_settings.h"

#include <cmath>

#include "audio/engine.h"
#include "dsp/audio_source.h"

namespace ostinel::audio {

static_assert(AudioSettings::kOfferedBufferFrames.front() == Engine::kMinBufferFrames &&
              AudioSettings::kOfferedBufferFrames.back() == Engine::kMaxBufferFrames &&
              AudioSettings::kDefaultBufferFrames == Engine::kDefaultBufferFrames);

std::optional<AudioIo::Kind> AudioSettings::backendFrom(const std::optional<QString>& stored) {
  if (stored == QStringLiteral("jack")) return AudioIo::Kind::jack;
  if (stored == QStringLiteral("pulse")) return AudioIo::Kind::pulse;
  // Anything else, including "auto" or no stored value, means no fixed backend; backendText()
  // writes "auto" for that case, so the value reads back the same.
  return std::nullopt;
}

QString AudioSettings::backendText(std::optional<AudioIo::Kind> backend) {
  if (backend == AudioIo::Kind::jack) return QStringLiteral("jack");
  if (backend == AudioIo::Kind::pulse) return QStringLiteral("pulse");
  return QStringLiteral("auto");
}

std::size_t AudioSettings::bufferFramesFrom(std::optional<int> stored) {
  // Only the range ends are checked, so any value between them passes as stored; a value outside
  // them, or none, gives the default.
  if (!stored || *stored < static_cast<int>(kOfferedBufferFrames.front()) ||
      *stored > static_cast<int>(kOfferedBufferFrames.back())) {
    return kDefaultBufferFrames;
  }
  return static_cast<std::size_t>(*stored);
}

double AudioSettings::latencyMs(std::size_t frames) {
  // Multiplying by 10000 before rounding and dividing by 10 afterwards leaves one decimal of
  // milliseconds.
  return std::round(static_cast<double>(frames) * 10000.0 / dsp::kMixRate) / 10.0;
}

}  // namespace ostinel::audio
