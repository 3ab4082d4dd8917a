#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "audio/audio_output.h"

namespace ostinel::audio {

// Brings the output back once its device failed (the sound server went away and came back):
// asks for one reopening at a time, on the control thread, and again `interval` after each
// refusal, until one opens. The audio thread is never involved: the mix goes on silently
// meanwhile and passes to the reopened device as after a device switch.
class OutputReconnect : public QObject {
 public:
  static constexpr std::chrono::milliseconds kRetry{300};

  // Starts one reopening; none when there is nothing to reopen any more (the output is back
  // by other means), which ends the attempts quietly.
  using Attempt = std::function<std::optional<QFuture<AudioOutput::Opened>>()>;
  using Back = std::function<void(const QString& device)>;  // the name of the reopened device

  OutputReconnect(Attempt attempt, Back back, std::chrono::milliseconds interval = kRetry);

  void begin();  // tries at once; nothing while already trying
  void cancel();
  bool trying() const { return trying_; }

 private:
  void tryOnce();

  Attempt attempt_;
  Back back_;
  QTimer pause_;
  // One reopening at a time: the next waits for its answer. Watched rather than continued
  // (QFuture::then), so that an answer arriving after this is gone is simply dropped.
  QFutureWatcher<AudioOutput::Opened> opening_;
  bool inFlight_ = false;
  bool trying_ = false;
};

}  // namespace ostinel::audio
