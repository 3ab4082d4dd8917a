#include "audio/metronome_timers.h"

namespace ostinel::audio {

void QtMetronomeTimers::startPeriodic(std::chrono::milliseconds period, std::function<void()> onTimeout) {
  periodic_.stop();
  periodic_.disconnect();
  periodic_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&periodic_, &QTimer::timeout, this, std::move(onTimeout));
  periodic_.start(period);
}

void QtMetronomeTimers::stopPeriodic() { periodic_.stop(); }

void QtMetronomeTimers::singleShot(std::chrono::microseconds delay, std::function<void()> onTimeout) {
  // Never early: the tick may come up to a millisecond late, not before its beat.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
  QTimer::singleShot(ms, Qt::PreciseTimer, this, std::move(onTimeout));
}

}  // namespace ostinel::audio
