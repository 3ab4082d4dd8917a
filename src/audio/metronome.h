#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <limits>
#include <optional>

#include "audio/beat_grid.h"

namespace ostinel::audio {

// What the mixer controller and the metronome panel ask of the metronome. Its beats are
// frames of the engine's output stream (see Playback::outputFrame), and the engine's audio
// thread starts each click on its beat's frame, so they stay on the music's beat for as long
// as it plays, however busy the event loop is. onTick() fires once per beat at about the
// moment the beat is heard (also in visual-only mode), with the event loop's precision; a
// fake emits it by hand.
class Metronome : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~Metronome() override = default;

  virtual QCoro::Task<> init() = 0;
  virtual void start() = 0;  // the first beat shortly after the call
  // Beat 0 (accented) on output frame `firstBeatFrame`, the next ones on the grid that follows
  // from it at the current tempo; with `beats`, only that many are played (a count-in that
  // ends where the take begins). Beats before `audibleFrom` are neither heard nor announced:
  // a grid anchored to the song's start may begin in the past. With `loop`, beat 0 is the
  // song's start and the beats follow the song's range as it repeats (see SongLoop), on the
  // frame of every jump. Does nothing while running.
  virtual void startAt(std::int64_t firstBeatFrame, std::optional<long long> beats = std::nullopt,
                       std::int64_t audibleFrom = std::numeric_limits<std::int64_t>::min(),
                       std::optional<SongLoop> loop = std::nullopt) = 0;
  virtual void stop() = 0;
  virtual void dispose() = 0;

  virtual void setBpm(int bpm) = 0;                  // clamped to 30 ... 300
  virtual void setBeatsPerBar(int beats) = 0;        // clamped to 1 ... 16
  virtual void setVolume(double volume) = 0;         // clamped to 0.0 ... 1.0
  virtual void setVisualOnly(bool visualOnly) = 0;   // beats announced, no click played

  virtual bool isRunning() const = 0;
  virtual bool isVisualOnly() const = 0;
  virtual int bpm() const = 0;
  virtual int beatsPerBar() const = 0;
  virtual double volume() const = 0;

 signals:
  void onTick();
};

}  // namespace ostinel::audio
