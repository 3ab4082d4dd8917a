#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "base/time_format.h"

namespace ostinel {

using Millis = std::chrono::milliseconds;

// A running timer; destroying it cancels it.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
};

// Timers on the event loop and the wall clock, behind one seam so that tests can drive
// time by hand (count-ins, auto-stop, meters, calibration waits).
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual std::unique_ptr<TimerHandle> singleShot(Millis delay, std::function<void()> callback) = 0;
  virtual std::unique_ptr<TimerHandle> periodic(Millis period, std::function<void()> callback) = 0;
  virtual WallClock::time_point now() const = 0;

  // Suspends the calling coroutine for `delay`.
  auto delay(Millis duration) {
    struct Awaiter {
      Scheduler& scheduler;
      Millis duration;
      std::unique_ptr<TimerHandle> timer;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> waiting) {
        timer = scheduler.singleShot(duration, [waiting] { waiting.resume(); });
      }
      void await_resume() noexcept {}
    };
    return Awaiter{*this, duration, nullptr};
  }
};

// QTimer on the current thread's event loop and the system clock.
class QtScheduler : public Scheduler {
 public:
  std::unique_ptr<TimerHandle> singleShot(Millis delay, std::function<void()> callback) override;
  std::unique_ptr<TimerHandle> periodic(Millis period, std::function<void()> callback) override;
  WallClock::time_point now() const override { return WallClock::now(); }
};

}  // namespace ostinel
