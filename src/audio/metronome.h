#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

namespace ostinel::audio {

// What the mixer controller and the metronome panel ask of the metronome. onTick() fires
// once per beat at the beat's time (also in visual-only mode); a fake emits it by hand.
class Metronome : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~Metronome() override = default;

  virtual QCoro::Task<> init() = 0;
  virtual void start() = 0;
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
