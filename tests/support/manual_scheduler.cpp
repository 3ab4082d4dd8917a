#include "support/manual_scheduler.h"

namespace ostinel::testing {

class ManualScheduler::Handle : public TimerHandle {
 public:
  explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
  // The entry stays in the queue; advance() skips it and pendingTimers() stops counting it.
  ~Handle() override { entry_->cancelled = true; }

 private:
  std::shared_ptr<Entry> entry_;
};

ManualScheduler::ManualScheduler(WallClock::time_point start) : now_(start) {}

std::unique_ptr<TimerHandle> ManualScheduler::singleShot(Millis delay, std::function<void()> callback) {
  auto entry = std::make_shared<Entry>(Entry{elapsed_ + delay, Millis(0), std::move(callback)});
  queue_.emplace(entry->due, entry);
  return std::make_unique<Handle>(entry);
}

std::unique_ptr<TimerHandle> ManualScheduler::periodic(Millis period, std::function<void()> callback) {
  auto entry = std::make_shared<Entry>(Entry{elapsed_ + period, period, std::move(callback)});
  queue_.emplace(entry->due, entry);
  return std::make_unique<Handle>(entry);
}

void ManualScheduler::advance(Millis duration) {
  const Millis target = elapsed_ + duration;
  while (!queue_.empty() && queue_.begin()->first <= target) {
    auto [due, entry] = *queue_.begin();
    queue_.erase(queue_.begin());
    if (entry->cancelled) continue;
    // The wall clock moves by the same step as elapsed_, so now() is always the start time plus
    // elapsed().
    now_ += due - elapsed_;
    elapsed_ = due;
    // The entry is queued again before its callback runs, so a callback that drops its own handle
    // still stops it, because the flag is checked when the entry is popped. For example, a period
    // of 100 ms with advance(250) fires at 100 and 200 and leaves the next run due at 300.
    if (entry->period.count() > 0) {
      entry->due = due + entry->period;
      queue_.emplace(entry->due, entry);
    }
    entry->callback();
  }
  // Time ends exactly at the target even when no timer was due.
  now_ += target - elapsed_;
  elapsed_ = target;
}

std::size_t ManualScheduler::pendingTimers() const {
  std::size_t n = 0;
  for (const auto& [due, entry] : queue_) n += entry->cancelled ? 0 : 1;
  return n;
}

}  // namespace ostinel::testing
