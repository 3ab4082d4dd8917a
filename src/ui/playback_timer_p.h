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

// The clock under the metronome panel: how long the current playback or take has run, and
// how much recording time the free space where takes are written still allows. The space is
// read as soon as the event loop runs after creation and then every 10 seconds ("Unknown"
// until then); during a take it warns below two minutes and calls for a stop below half a
// minute. Only the running time repaints, once per display frame
// while a run lasts; otherwise nothing redraws until an input or the free space changes.
class PlaybackTimer : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis kQueryPeriod{10000};
  static constexpr std::int64_t kFallbackFreeBytes = 104857600;  // assumed when the disk cannot be asked
  static constexpr Millis kMessageDuration{4000};

  struct Hooks {
    std::function<void(const QString& text, Millis duration, ToastStyle style)> showMessage;
    std::function<void()> diskFull;  // the take should stop now
  };

  // `takeBytesPerSecond`: what one track being recorded adds to the disk every second.
  PlaybackTimer(Scheduler& clock, FreeSpace& freeSpace, int takeBytesPerSecond, Hooks hooks,
                QWidget* parent = nullptr);
  ~PlaybackTimer() override;

  // The mixer's playing and recording flags and the number of tracks being recorded (>= 1).
  void setInputs(bool playing, bool recording, int recordingTracks);

  QString runningText() const;
  QColor runningColour() const;
  AvailableTime available() const { return availableTime(remainingMinutes_); }
  QString diskLine() const;
  bool isTicking() const { return ticker_ != nullptr; }

 private:
  class RunningTime;

  bool active() const { return playing_ || recording_; }
  void updateSpace();
  void showSpace();

  Scheduler& clock_;
  FreeSpace& freeSpace_;
  const int takeBytesPerSecond_;
  Hooks hooks_;
  bool playing_ = false;
  bool recording_ = false;
  int recordingTracks_ = 1;
  std::optional<WallClock::time_point> startedAt_;
  std::chrono::microseconds lastRun_{0};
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
