#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace ostinel::audio {

// The timers the metronome schedules with, so tests can drive time by hand. (Its clock is the
// engine's output stream, see ClickEngine.)
class MetronomeTimers {
 public:
  virtual ~MetronomeTimers() = default;
  // Replaces any running periodic timer.
  virtual void startPeriodic(std::chrono::milliseconds period, std::function<void()> onTimeout) = 0;
  virtual void stopPeriodic() = 0;
  virtual void singleShot(std::chrono::microseconds delay, std::function<void()> onTimeout) = 0;
};

// The event loop's timers.
class QtMetronomeTimers final : public QObject, public MetronomeTimers {
 public:
  void startPeriodic(std::chrono::milliseconds period, std::function<void()> onTimeout) override;
  void stopPeriodic() override;
  void singleShot(std::chrono::microseconds delay, std::function<void()> onTimeout) override;

 private:
  QTimer periodic_;
};

}  // namespace ostinel::audio
