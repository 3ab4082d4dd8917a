#include "audio/timing_estimate.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ostinel::audio {
namespace {

template <typename It>
std::int64_t lowestOf(It first, It last) {
  return std::min_element(first, last, [](const auto& a, const auto& b) { return a.ns < b.ns; })->ns;
}

}  // namespace

void TimingEstimate::restart() {
  known_ = false;
  lateRun_ = 0;
  restarted_ = true;
  previous_ = 0;
  blocks_ = 0;
  measured_ = false;
}

void TimingEstimate::note(std::int64_t candidateNs, std::int64_t firstFrame) {
  if (restarted_) {
    restarted_ = false;
    epochFrame_ = firstFrame;
  }
  window_[static_cast<std::size_t>(previous_ + blocks_++)] = Candidate{candidateNs, firstFrame};
  lateRun_ = measured_ && candidateNs > lowest_ + kLongGapNs ? lateRun_ + 1 : 0;
  if (lateRun_ == kLateBlocks && longGap()) return;
  measureWindow();
}

bool TimingEstimate::longGap() {
  const int count = previous_ + blocks_;
  if (count < kLateBlocks) return false;
  const auto run = window_.begin() + (count - kLateBlocks);
  lowest_ = lowestOf(run, run + kLateBlocks);
  epochFrame_ = run->frame;
  publish(lowest_, true, epochFrame_);
  // The window goes on from the gap's end.
  std::copy(run, run + kLateBlocks, window_.begin());
  previous_ = 0;
  blocks_ = kLateBlocks;
  lateRun_ = 0;
  provisional_ = true;
  return true;
}

void TimingEstimate::measureWindow() {
  const bool full = blocks_ == kWindowBlocks;
  if (!full && (measured_ || blocks_ < kFirstBlocks)) return;
  const auto begin = window_.begin() + previous_;
  const auto end = begin + blocks_;
  const std::int64_t lowest = lowestOf(begin, end);
  const bool fresh = !measured_;
  const std::int64_t moved = lowest - lowest_;
  if (fresh || provisional_ || std::abs(moved) <= kGapNs) {
    const bool refined = std::exchange(provisional_, false);
    measured_ = true;
    lowest_ = lowest;  // the first measure, the clocks' drift, or a long gap's new epoch measured again
    publish(lowest, fresh || refined, epochFrame_);
  } else {
    // A gap: the blocks after it are all later than halfway to the new lowest, so it came
    // after the last block (in this window or the previous) still earlier than that. A skip
    // (the output now heard earlier): it came before the first block earlier than halfway.
    // The new epoch is measured on the blocks after it.
    const std::int64_t halfway = lowest_ + moved / 2;
    auto after = end;
    if (moved > 0) {
      while (after != window_.begin() && (after - 1)->ns >= halfway) --after;
    } else {
      after = std::find_if(window_.begin(), end, [halfway](const Candidate& c) { return c.ns < halfway; });
    }
    lowest_ = lowestOf(after, end);
    epochFrame_ = after->frame;
    publish(lowest_, true, epochFrame_);
  }
  if (full) {
    std::copy(begin, end, window_.begin());
    previous_ = kWindowBlocks;
    blocks_ = 0;
  }
}

void TimingEstimate::publish(std::int64_t originNs, bool newEpoch, std::int64_t fromFrame) {
  sequence_.fetch_add(1, std::memory_order_acq_rel);
  if (newEpoch) epoch_.fetch_add(1, std::memory_order_relaxed);
  originNs_.store(originNs, std::memory_order_relaxed);
  fromFrame_.store(fromFrame, std::memory_order_relaxed);
  sequence_.fetch_add(1, std::memory_order_release);
  known_ = true;
}

std::optional<TimingEstimate::Timing> TimingEstimate::published() const {
  for (;;) {
    if (!known_.load()) return std::nullopt;
    const std::uint64_t before = sequence_.load(std::memory_order_acquire);
    if (before % 2 != 0) continue;
    const Timing timing{originNs_.load(std::memory_order_relaxed), epoch_.load(std::memory_order_relaxed),
                        fromFrame_.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) return timing;
  }
}

}  // namespace ostinel::audio
