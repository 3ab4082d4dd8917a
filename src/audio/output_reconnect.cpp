/*
 * Retries opening the output until an attempt lands on a device. begin() calls tryOnce() at once;
 * each attempt's future is watched, and its answer either ends the tries, reporting the device
 * through back_, or starts the single-shot pause whose timeout calls tryOnce() again.
 */
#include "audio/output_reconnect.h"

namespace ostinel::audio {

OutputReconnect::OutputReconnect(Attempt attempt, Back back, std::chrono::milliseconds interval)
    : attempt_(std::move(attempt)), back_(std::move(back)) {
  pause_.setSingleShot(true);
  pause_.setInterval(interval);
  connect(&pause_, &QTimer::timeout, this, [this] { tryOnce(); });
  connect(&opening_, &QFutureWatcher<AudioOutput::Opened>::finished, this, [this] {
    inFlight_ = false;
    const QFuture<AudioOutput::Opened> answered = opening_.future();
    // After cancel() the answer is dropped, though inFlight_ is still cleared.
    if (!trying_) return;
    if (answered.resultCount() > 0 && answered.result().onDevice) {
      trying_ = false;
      back_(answered.result().detail);
    } else {
      pause_.start();
    }
  });
}

void OutputReconnect::begin() {
  if (trying_) return;
  trying_ = true;
  tryOnce();
}

void OutputReconnect::cancel() {
  trying_ = false;
  pause_.stop();
}

void OutputReconnect::tryOnce() {
  if (!trying_ || inFlight_) return;
  std::optional<QFuture<AudioOutput::Opened>> opening = attempt_();
  if (!opening) {
    trying_ = false;
    return;
  }
  inFlight_ = true;
  opening_.setFuture(*opening);
}

}  // namespace ostinel::audio
