#include "ui/tool_services.h"

#include "audio/audio_service.h"
#include "audio/engine_tone_player.h"
#include "recorder/server_capture.h"
#include "tempo/bpm_detector.h"

namespace ostinel::ui {

// Supplies the program's tool hooks: tempo analysis through BpmDetector, one tone player over the
// AudioService instance, and a fresh ServerCapture for each request.
ToolServices programToolServices() {
  return {.analyzeTempo = [](const QString& path) { return tempo::BpmDetector::analyzeAudioFile(path); },
          .tonePlayer = []() -> audio::TonePlayer& {
            // Built on the first call, and the same player is returned for every later call.
            static audio::EngineTonePlayer player(audio::AudioService::instance());
            return player;
          },
          .newCapture = []() -> std::unique_ptr<recorder::Capture> {
            return std::make_unique<recorder::ServerCapture>();
          }};
}

}  // namespace ostinel::ui
