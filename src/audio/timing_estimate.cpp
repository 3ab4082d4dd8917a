#include "audio/timing_estimate.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ostinel::audio {
namespace {

// The lowest candidate, or `last` when every block was written to a dry device.
template <typename It>
It lowestIn(It first, It last) {
  It lowest = last;
  for (It it = first; it != last; ++it) {
    if (!it->drained && (lowest == last || it->candidateNs < lowest->candidateNs)) lowest = it;
  }
  return lowest;
}

}  // namespace

void TimingEstimate::restart() {
  known_ = false;
  lateRun_ = 0;
  restarted_ = true;
  previous_ = 0;
  blocks_ = 0;
  measured_ = false;
  partial_ = false;
}

void TimingEstimate::note(const Block& block) {
  if (restarted_) {
    restarted_ = false;
    epochFrame_ = block.firstFrame;
  }
  Block& noted = window_[static_cast<std::size_t>(previous_ + blocks_++)];
  noted = block;
  noted.waitedNs = block.writtenNs - lastWrittenNs_;
  lastWrittenNs_ = block.writtenNs;
  const bool late = noted.drained || noted.waitedNs > kSuspectWaitNs;
  if (late) suspectFrame_.store(block.firstFrame, std::memory_order_relaxed);
  // Before the epoch is measured, a dry device and a long wait are how the output starts.
  noted.suspect = measured_ && late;
  lateRun_ = measured_ && (block.drained || block.candidateNs > lowest_ + kLongGapNs) ? lateRun_ + 1 : 0;
  if (lateRun_ >= kLateBlocks && longGap()) return;
  measureWindow();
}

bool TimingEstimate::longGap() {
  const int count = previous_ + blocks_;
  if (count < kLateBlocks) return false;
  const auto end = window_.begin() + count;
  const auto run = end - kLateBlocks;
  const auto lowest = lowestIn(run, end);
  if (lowest == end) return false;  // nothing to measure it by yet
  // A block just before the gap can be as late by chance: the gap is where it is placed, and
  // the window goes on from there.
  const auto gap = window_.begin() + (gapAt(run, lowest) - window_.cbegin());
  const auto lowestAfter = lowestIn(gap, end);
  lowest_ = lowestAfter->candidateNs;
  lowestFrame_ = lowestAfter->firstFrame;
  epochFrame_ = gap->firstFrame;
  publish(lowest_, true, epochFrame_);
  std::copy(gap, end, window_.begin());
  previous_ = 0;
  blocks_ = static_cast<int>(end - gap);
  lateRun_ = 0;
  provisional_ = true;
  return true;
}

void TimingEstimate::measureWindow() {
  const bool full = blocks_ == kWindowBlocks;
  if (!full && (measured_ || blocks_ < kFirstBlocks)) return;
  const auto begin = window_.begin() + previous_;
  const auto end = begin + blocks_;
  const auto lowestBlock = lowestIn(begin, end);
  if (lowestBlock == end) {
    if (full) restart();  // half a second of a dry device: measured afresh
    return;
  }
  const std::int64_t lowest = lowestBlock->candidateNs;
  const bool fresh = !measured_;
  const std::int64_t moved = lowest - lowest_;
  // The output is heard later when the thread was late or the device ran dry between the lowest
  // measured before and this one: there a smaller move is taken for a gap. Elsewhere, and for
  // a move earlier, it is how far the lowest wanders by itself.
  const std::int64_t from = lowestFrame_, to = lowestBlock->firstFrame;
  const bool suspect =
      moved > 0 && std::any_of(window_.cbegin(), Window::const_iterator(end), [&](const Block& b) {
        return b.suspect && b.firstFrame > from && b.firstFrame <= to;
      });
  // A first measure over the blocks after a start is measured again over the whole window, from
  // the same frame: it can be a few milliseconds late, and is no break where it moved from.
  const bool firstWhole = std::exchange(partial_, fresh && !full);
  if (fresh || provisional_ || firstWhole || std::abs(moved) <= (suspect ? kSuspectGapNs : kGapNs)) {
    const bool refined = std::exchange(provisional_, false);
    measured_ = true;
    lowest_ = lowest;  // the first measure, the clocks' drift, or a long gap's new epoch measured again
    lowestFrame_ = lowestBlock->firstFrame;
    publish(lowest, fresh || refined || firstWhole, epochFrame_);
  } else {
    // A gap: the blocks after it are all later than halfway to the new lowest, so it came
    // after the last block (in this window or the previous) still earlier than that, and no
    // later than the new lowest. A skip (the output now heard earlier): it came before the
    // first block earlier than halfway. The new epoch is measured on the blocks after it.
    const std::int64_t halfway = lowest_ + moved / 2;
    Window::const_iterator after = end;
    if (moved > 0) {
      while (after != window_.begin() && ((after - 1)->drained || (after - 1)->candidateNs >= halfway))
        --after;
      after = gapAt(after, lowestBlock);
    } else {
      after = std::find_if(window_.cbegin(), Window::const_iterator(end),
                           [halfway](const Block& b) { return !b.drained && b.candidateNs < halfway; });
    }
    const auto lowestAfter = lowestIn(after, Window::const_iterator(end));
    lowest_ = lowestAfter->candidateNs;
    lowestFrame_ = lowestAfter->firstFrame;
    epochFrame_ = after->firstFrame;
    publish(lowest_, true, epochFrame_);
  }
  if (full) {
    // A gap in the previous window shows in this one's lowest at the latest.
    settledFrame_.store(std::max(settledFrame_.load(std::memory_order_relaxed), window_.front().firstFrame),
                        std::memory_order_relaxed);
    std::copy(begin, end, window_.begin());
    previous_ = kWindowBlocks;
    blocks_ = 0;
  }
}

TimingEstimate::Window::const_iterator TimingEstimate::gapAt(Window::const_iterator first,
                                                             Window::const_iterator last) const {
  const auto drained = std::find_if(first, last + 1, [](const Block& b) { return b.drained; });
  if (drained != last + 1) return drained;
  auto longest = first;
  std::int64_t longestWait = -1;
  for (auto it = first; it <= last; ++it) {
    if (it->waitedNs > longestWait) longestWait = it->waitedNs, longest = it;
  }
  return longest;
}

void TimingEstimate::publish(std::int64_t originNs, bool newEpoch, std::int64_t fromFrame) {
  // A break found is no longer in doubt.
  if (newEpoch && fromFrame >= settledFrame_.load(std::memory_order_relaxed))
    settledFrame_.store(fromFrame + 1, std::memory_order_relaxed);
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
    Timing timing{originNs_.load(std::memory_order_relaxed), epoch_.load(std::memory_order_relaxed),
                  fromFrame_.load(std::memory_order_relaxed)};
    timing.settledFrame = settledFrame_.load(std::memory_order_relaxed);
    timing.suspectFrame = suspectFrame_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) return timing;
  }
}

}  // namespace ostinel::audio
