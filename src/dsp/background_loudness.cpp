/*
 * Copies each added block into a bounded queue that one worker thread feeds to meter_. mutex_
 * guards the queue, spare_, busy_, stopping_ and failure_, and every change wakes all waiters
 * through changed_. The buffers of measured blocks return to spare_ for reuse, and the first
 * exception from measuring is kept and rethrown by add and finish.
 */
#include "dsp/background_loudness.h"

#include <algorithm>

namespace ostinel::dsp {

BackgroundLoudness::BackgroundLoudness(int sampleRate, std::size_t depth)
    : meter_(sampleRate), depth_(std::max<std::size_t>(depth, 1)), thread_([this] { run(); }) {}

BackgroundLoudness::~BackgroundLoudness() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundLoudness::add(const float* left, const float* right, std::size_t frames) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.size() < depth_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  Block block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  // The copy runs unlocked so the worker can measure in the meantime.
  lock.unlock();
  block.left.assign(left, left + frames);
  block.right.assign(right, right + frames);
  lock.lock();
  queued_.push_back(std::move(block));
  lock.unlock();
  changed_.notify_all();
}

const LoudnessMeter& BackgroundLoudness::finish() {
  std::unique_lock lock(mutex_);
  // busy_ matters because the queue is already empty while the worker measures its last block.
  changed_.wait(lock, [this] { return (queued_.empty() && !busy_) || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  return meter_;
}

void BackgroundLoudness::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    // Stopping returns at once, leaving any queued blocks unmeasured.
    if (stopping_) return;
    Block block = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      meter_.add(block.left.data(), block.right.data(), block.left.size());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    if (failure && !failure_) failure_ = failure;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace ostinel::dsp
