#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/loudness_meter.h"

namespace ostinel::dsp {

// A LoudnessMeter fed on a thread of its own, so that measuring overlaps with whatever makes
// the signal. add() copies the block into a queue of a few and returns; it waits only while
// the queue is full. Not for the audio thread.
class BackgroundLoudness {
 public:
  explicit BackgroundLoudness(int sampleRate, std::size_t depth = 4);
  ~BackgroundLoudness();  // stops measuring, whatever is queued
  BackgroundLoudness(const BackgroundLoudness&) = delete;
  BackgroundLoudness& operator=(const BackgroundLoudness&) = delete;

  void add(const float* left, const float* right, std::size_t frames);
  // Waits until every block added is measured; rethrows what measuring threw.
  const LoudnessMeter& finish();

 private:
  struct Block {
    std::vector<float> left;
    std::vector<float> right;
  };
  void run();

  LoudnessMeter meter_;
  const std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queued_;
  std::vector<Block> spare_;  // buffers of blocks already measured, for the next ones
  bool busy_ = false;         // the thread holds a block
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace ostinel::dsp
