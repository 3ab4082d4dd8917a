#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "audio/tone_player.h"

namespace ostinel::tuner {

// Plays a steady reference tone: a 2-second sine file, written once per frequency into the
// temporary folder and looped by the engine. Starts and stops may overlap (they are started
// without waiting); at most one tone sounds and the latest request decides which.
class TunerService {
 public:
  // `player` must outlive every request started here.
  explicit TunerService(audio::TonePlayer& player);
  // Silences the tone; a start still loading will not sound.
  ~TunerService();
  TunerService(const TunerService&) = delete;
  TunerService& operator=(const TunerService&) = delete;

  // Completes once the tone sounds, or once it is clear that it will not (the file could not
  // be loaded, the engine refused, or a newer request came first). Throws when the tone
  // file cannot be written.
  QCoro::Task<> playTone(double frequency);
  QCoro::Task<> stopTone();
  // Clamped to 0..1; applies to the tone now sounding and to the next ones.
  void setVolume(double volume);

  double volume() const;
  std::optional<audio::VoiceHandle> voice() const;
  // Where the tone for `frequency` is kept: temporary folder + "/tone_" + f (2 decimals) + ".wav".
  static QString tonePath(double frequency);

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with requests in flight, which may outlive the service
};

}  // namespace ostinel::tuner
