#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "audio/tone_player.h"
#include "recorder/capture.h"

namespace ostinel::ui {

// What the tool dialogs (tempo detection, tuner) use besides the controller. The screen
// starts with the program's own services; tests hand in fakes.
struct ToolServices {
  // The tempo of the file at `path` in beats per minute. Called on a worker thread: it may
  // block (a whole file is decoded inside) and it throws when the file cannot be read.
  std::function<double(const QString& path)> analyzeTempo;
  // The engine side of the reference tones; what it returns outlives every tuner dialog.
  std::function<audio::TonePlayer&()> tonePlayer;
  // A capture instance of the pitch detector's own, apart from the one takes use.
  std::function<std::unique_ptr<recorder::Capture>()> newCapture;
};

// The tempo detector on files, the engine's tones through the playback service, and the
// platform's capture facility. Nothing is created before it is first used.
ToolServices programToolServices();

}  // namespace ostinel::ui
