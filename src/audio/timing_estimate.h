#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace ostinel::audio {

// When the output's frames are heard, from what the audio thread is told with each block: a
// candidate moment for output frame 0 per block (when the block is heard, as the sound server
// accounts for its latency, minus the block's frame). JACK names the moment exactly; a
// PulseAudio server's account is interpolated between its reports and comes a little late,
// never early, so the lowest candidate of a window is the moment itself. The lowest is taken
// over a window (about half a second of 256-frame blocks), so that the drift of the sound
// card's clock against the steady clock is followed.
//
// Blocks written to a device that had run dry are no candidates: the device starts on them
// when it has filled up again, not at once, so they would read early. They mark the gap.
//
// A gap in the output (the thread was late and the device played silence, or skipped)
// moves every later candidate by its length. A window whose lowest candidate moved by more
// than kGapNs starts a new epoch from the block after the gap, so that the input is related
// to the output afresh and a take knows where the output broke during it. The gap lies
// between the last block still nearer the old lowest and the lowest block after it; it is
// the block written to a dry device there, or else the one written after the longest wait
// (a gap is a late thread).
// kGapNs stays above how far the lowest of a window wanders by itself, so noise starts no
// epoch. Where the thread was late or the device ran dry between the lowest measured before
// and the new one, a later move of kSuspectGapNs is a gap: holding the thread up for a little
// less than the device's buffer leaves gaps of a millisecond or two. The first measure of an
// epoch, over its first blocks, is measured again over the whole window, from the same frame.
// A gap is known at most two windows after it happened; one longer than every candidate's
// lateness (kLongGapNs) as soon as kLateBlocks blocks in a row are later than
// that (then measured on those blocks, and once more on the whole window after them: a
// second epoch from the same frame). The device's own underrun report starts a new epoch
// through restart().
//
// note() and restart() are called by the thread that renders; published() from any thread.
class TimingEstimate {
 public:
  struct Timing {
    std::int64_t originNs = 0;   // when output frame 0 is heard (steady clock)
    std::uint64_t epoch = 0;     // changes whenever that relation breaks
    std::int64_t fromFrame = 0;  // the first output frame it holds for
    // A gap before settledFrame would have been found by now. suspectFrame: the latest block
    // that may follow a gap (written to a dry device, or after a long wait).
    std::int64_t settledFrame = 0;
    std::int64_t suspectFrame = -1;
  };
  static constexpr int kWindowBlocks = 86;  // about half a second of 256-frame blocks
  static constexpr int kFirstBlocks = 34;   // a fresh epoch is published after these
  static constexpr std::int64_t kGapNs = 1'500'000;
  static constexpr std::int64_t kSuspectGapNs = 600'000;
  static constexpr std::int64_t kLongGapNs = 7'000'000;
  static constexpr int kLateBlocks = 16;
  static constexpr std::int64_t kSuspectWaitNs = 25'000'000;

  struct Block {
    std::int64_t candidateNs = 0;  // the moment output frame 0 is heard, at the latest
    std::int64_t firstFrame = 0;   // the block's first output frame
    std::int64_t writtenNs = 0;    // when it was handed to the device
    bool drained = false;          // the device had nothing left to play
    // Set by note(): the wait since the block before, and whether the output may have broken
    // just before this block.
    std::int64_t waitedNs = 0;
    bool suspect = false;
  };
  void note(const Block& block);
  // The relation broke (another device, a reported underrun): a new epoch from the next
  // block noted, not published until it is measured.
  void restart();
  std::optional<Timing> published() const;

 private:
  void publish(std::int64_t originNs, bool newEpoch, std::int64_t fromFrame);
  void measureWindow();
  bool longGap();  // a long gap found: the new epoch begins where it ended
  using Window = std::array<Block, 2 * kWindowBlocks>;
  // Where a gap lies, between the last block before it and the lowest after it.
  Window::const_iterator gapAt(Window::const_iterator first, Window::const_iterator last) const;

  // The window being filled follows the previous one, kept to find a gap near its end.
  Window window_{};
  int previous_ = 0;          // candidates of the previous window at the front
  int blocks_ = 0;            // of the current one, after those
  int lateRun_ = 0;           // blocks in a row later than a long gap
  bool provisional_ = false;  // measured on the blocks of a long gap's end only
  bool measured_ = false;     // this epoch has been published
  bool partial_ = false;      // measured on the first blocks of a start only
  bool restarted_ = true;     // the next block begins a new epoch
  std::int64_t lowest_ = 0;
  std::int64_t lowestFrame_ = 0;  // the block it was found on
  std::int64_t epochFrame_ = 0;
  std::int64_t lastWrittenNs_ = 0;

  // Published: a sequence number, odd while a writer is between its stores.
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::int64_t> originNs_{0};
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<std::int64_t> fromFrame_{0};
  std::atomic<std::int64_t> settledFrame_{0};
  std::atomic<std::int64_t> suspectFrame_{-1};
  std::atomic<bool> known_{false};
};

}  // namespace ostinel::audio
