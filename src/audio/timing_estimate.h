#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace ostinel::audio {

// When the output's frames are heard, from what the audio thread sees as it hands each block
// to the device: a candidate moment for output frame 0 per block (now, plus what the device
// still holds, minus the block's frame). The device reports its fill level in steps and a
// little late, so a candidate is never early, only late by up to about a block; the lowest
// candidate of a window is the moment itself, give or take a few microseconds. The lowest
// is taken over half a second, so that the drift of the sound card's clock against the
// steady clock is followed.
//
// A gap in the output (the thread was late and the device played silence, or skipped)
// moves every later candidate by its length. A window whose lowest candidate moved by more
// than kGapNs starts a new epoch from the block after the gap (the last one before it is the
// last whose candidate is still nearer the old lowest: exact for gaps longer than the
// candidates' spread, within a few blocks for shorter ones), so a take can leave out what was
// heard while the output was silent. A gap is known at most two windows after it happened;
// one longer than every candidate's lateness (kLongGapNs) as soon as kLateBlocks blocks in a
// row are later than that, and exactly where it began (measured on those blocks, then once
// more on the whole window after them: a second epoch from the same frame).
// The device's own underrun report starts a new epoch through restart().
//
// note() and restart() are called by the thread that renders; published() from any thread.
class TimingEstimate {
 public:
  struct Timing {
    std::int64_t originNs = 0;   // when output frame 0 is heard (steady clock)
    std::uint64_t epoch = 0;     // changes whenever that relation breaks
    std::int64_t fromFrame = 0;  // the first output frame it holds for
  };
  static constexpr int kWindowBlocks = 86;  // about half a second of 256-frame blocks
  static constexpr int kFirstBlocks = 34;   // a fresh epoch is published after these
  static constexpr std::int64_t kGapNs = 500'000;
  static constexpr std::int64_t kLongGapNs = 7'000'000;
  static constexpr int kLateBlocks = 16;

  // The block that begins with output frame `firstFrame` is heard at `candidateNs` at the
  // latest.
  void note(std::int64_t candidateNs, std::int64_t firstFrame);
  // The relation broke (another device, a reported underrun): a new epoch from the next
  // block noted, not published until it is measured.
  void restart();
  std::optional<Timing> published() const;

 private:
  void publish(std::int64_t originNs, bool newEpoch, std::int64_t fromFrame);
  void measureWindow();
  bool longGap();  // a long gap found: the new epoch begins where it ended

  struct Candidate {
    std::int64_t ns;
    std::int64_t frame;
  };
  // The window being filled follows the previous one, kept to find a gap near its end.
  std::array<Candidate, 2 * kWindowBlocks> window_{};
  int previous_ = 0;          // candidates of the previous window at the front
  int blocks_ = 0;            // of the current one, after those
  int lateRun_ = 0;           // blocks in a row later than a long gap
  bool provisional_ = false;  // measured on the blocks of a long gap's end only
  bool measured_ = false;     // this epoch has been published
  bool restarted_ = true;     // the next block begins a new epoch
  std::int64_t lowest_ = 0;
  std::int64_t epochFrame_ = 0;

  // Published: a sequence number, odd while a writer is between its stores.
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::int64_t> originNs_{0};
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<std::int64_t> fromFrame_{0};
  std::atomic<bool> known_{false};
};

}  // namespace ostinel::audio
