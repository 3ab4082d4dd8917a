#pragma once

#include <QObject>
#include <coroutine>
#include <deque>

namespace ostinel::recorder {

// Lets asynchronous calls through one at a time, in the order they asked. Hold the `Turn`
// for as long as the call runs; the next waiter resumes on the event loop once it is gone.
class SerialGate {
 public:
  class Turn {
   public:
    explicit Turn(SerialGate* gate) : gate_(gate) {}
    Turn(Turn&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (gate_ != nullptr) gate_->release();
    }

   private:
    SerialGate* gate_;
  };

  struct Acquire {
    SerialGate* gate;
    bool await_ready() const noexcept { return !gate->busy_; }
    void await_suspend(std::coroutine_handle<> waiter) { gate->waiters_.push_back(waiter); }
    Turn await_resume() {
      gate->busy_ = true;
      return Turn(gate);
    }
  };

  // co_await gate.acquire() answers the Turn.
  Acquire acquire() { return Acquire{this}; }

 private:
  void release() {
    if (waiters_.empty()) {
      busy_ = false;
      return;
    }
    // Stays busy: the turn passes straight to the first waiter, so no newcomer slips in.
    std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(&context_, [next] { next.resume(); }, Qt::QueuedConnection);
  }

  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
  QObject context_;
};

}  // namespace ostinel::recorder
