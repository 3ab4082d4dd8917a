#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace ostinel::audio {

// The clock and the timers the metronome schedules with, so tests can drive time by hand.
class MetronomeTimers {
 public:
  virtual ~MetronomeTimers() = default;
  // Microseconds on a clock that never jumps.
  virtual std::chrono::microseconds now() const = 0;
  // Replaces any running periodic timer.
  virtual void startPeriodic(std::chrono::milliseconds period, std::function<void()> onTimeout) = 0;
  virtual void stopPeriodic() = 0;
  virtual void singleShot(std::chrono::microseconds delay, std::function<void()> onTimeout) = 0;
};

// The event loop's timers and the steady clock.
class QtMetronomeTimers final : public QObject, public MetronomeTimers {
 public:
  std::chrono::microseconds now() const override;
  void startPeriodic(std::chrono::milliseconds period, std::function<void()> onTimeout) override;
  void stopPeriodic() override;
  void singleShot(std::chrono::microseconds delay, std::function<void()> onTimeout) override;

 private:
  QTimer periodic_;
};

}  // namespace ostinel::audio
