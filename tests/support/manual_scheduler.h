#pragma once

#include <map>
#include <memory>

#include "base/scheduler.h"

namespace ostinel::testing {

// Time that moves only when a test says so. advance() fires every timer that falls due, in
// time order, each at its own moment (so a coroutine resumed by one timer can start the
// next one within the same advance).
class ManualScheduler : public Scheduler {
 public:
  explicit ManualScheduler(WallClock::time_point start = WallClock::time_point(std::chrono::hours(24 * 365 * 56)));

  std::unique_ptr<TimerHandle> singleShot(Millis delay, std::function<void()> callback) override;
  std::unique_ptr<TimerHandle> periodic(Millis period, std::function<void()> callback) override;
  WallClock::time_point now() const override { return now_; }

  void advance(Millis duration);
  Millis elapsed() const { return elapsed_; }
  std::size_t pendingTimers() const;

 private:
  struct Entry {
    Millis due;
    Millis period;  // zero: single shot
    std::function<void()> callback;
    bool cancelled = false;
  };
  class Handle;

  WallClock::time_point now_;
  Millis elapsed_{0};
  std::multimap<Millis, std::shared_ptr<Entry>> queue_;
};

}  // namespace ostinel::testing
