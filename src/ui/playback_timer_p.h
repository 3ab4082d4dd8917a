#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/free_space.h"
#include "base/scheduler.h"
#include "ui/available_time_p.h"
#include "ui/toast_p.h"

class QLabel;

namespace ostinel::ui {

class FrameTicker;

// The clock under the metronome panel: where the song stands (minutes, seconds and
// milliseconds, and bar and beat at the metronome's tempo and time signature), and how much
// recording time the free space where takes are written still allows. The position is the
// controller's (songFrame): it follows playback, pauses, seeks, loops and takes. The space is
// read as soon as the event loop runs after creation and then every 10 seconds ("Unknown"
// until then); during a take it warns below two minutes and calls for a stop below half a
// minute. Only the position repaints, once per display frame while a playback or take runs;
// otherwise nothing redraws until an input or the free space changes.
class PlaybackTimer : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis kQueryPeriod{10000};
  static constexpr std::int64_t kFallbackFreeBytes = 104857600;  // assumed when the disk cannot be asked
  static constexpr Millis kMessageDuration{4000};

  struct Hooks {
    std::function<void(const QString& text, Millis duration, ToastStyle style)> showMessage;
    std::function<void()> diskFull;                // the take should stop now
    std::function<std::int64_t()> songFrame = {};  // the song's frame heard now; none: 0
  };
  static constexpr int kSampleRate = 44100;  // of the song's frames (the mixing rate)

  // `takeBytesPerSecond`: what one track being recorded adds to the disk every second.
  PlaybackTimer(Scheduler& clock, FreeSpace& freeSpace, int takeBytesPerSecond, Hooks hooks,
                QWidget* parent = nullptr);
  ~PlaybackTimer() override;

  // The mixer's playing and recording flags and the number of tracks being recorded (>= 1).
  // Also repaints the position, which a seek or a pause may have moved.
  void setInputs(bool playing, bool recording, int recordingTracks);
  // The metronome's tempo and beats per bar, for bar and beat.
  void setSong(int bpm, int beatsPerBar);

  QString runningText() const;  // the song's time
  QString barBeat() const;
  QColor runningColour() const;
  AvailableTime available() const { return availableTime(remainingMinutes_); }
  QString diskLine() const;
  bool isTicking() const { return ticker_ != nullptr; }

 private:
  class RunningTime;

  bool active() const { return playing_ || recording_; }
  std::int64_t songFrame() const;
  void updateSpace();
  void showSpace();

  Scheduler& clock_;
  FreeSpace& freeSpace_;
  const int takeBytesPerSecond_;
  Hooks hooks_;
  bool playing_ = false;
  bool recording_ = false;
  int recordingTracks_ = 1;
  int bpm_ = 120;
  int beatsPerBar_ = 4;
  std::int64_t freeBytes_ = -1;
  double remainingMinutes_ = -1.0;
  std::unique_ptr<FrameTicker> ticker_;
  std::unique_ptr<TimerHandle> firstQuery_;
  std::unique_ptr<TimerHandle> queryTimer_;
  RunningTime* running_;
  QLabel* availableLabel_;
  QLabel* diskLabel_;
};

}  // namespace ostinel::ui
