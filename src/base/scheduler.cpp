/*
 * Implements the scheduler seam with one QTimer owned by each handle, so destroying the handle
 * stops its timer.
 */
#include "base/scheduler.h"

#include <QTimer>

namespace ostinel {
namespace {

class QtTimerHandle : public TimerHandle {
 public:
  QtTimerHandle(Millis interval, bool singleShot, std::function<void()> callback) {
    timer_.setSingleShot(singleShot);
    // PreciseTimer asks for millisecond accuracy rather than the coarse timer's slack.
    timer_.setTimerType(Qt::PreciseTimer);
    // Connected without a context object, so the callback runs directly on the thread that
    // delivers the timeout, for as long as the handle lives.
    QObject::connect(&timer_, &QTimer::timeout, [cb = std::move(callback)] { cb(); });
    timer_.start(interval);
  }

 private:
  QTimer timer_;
};

}  // namespace

std::unique_ptr<TimerHandle> QtScheduler::singleShot(Millis delay, std::function<void()> callback) {
  return std::make_unique<QtTimerHandle>(delay, true, std::move(callback));
}

std::unique_ptr<TimerHandle> QtScheduler::periodic(Millis period, std::function<void()> callback) {
  return std::make_unique<QtTimerHandle>(period, false, std::move(callback));
}

}  // namespace ostinel
