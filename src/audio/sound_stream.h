#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/audio_source.h"

namespace ostinel::audio {

// The peak of each side of a stretch of frames: magnitudes, 1.0 full scale; a mono sound's
// two are the same.
struct SoundPeaks {
  float left = 0.0f;
  float right = 0.0f;
};

// The peaks of each stretch of SoundStream::kPeakFrames of `frames` interleaved frames (the
// last stretch may be shorter) into `out`; one of `int16` and `floats` is given.
void measurePeaks(const std::int16_t* int16, const float* floats, std::size_t frames, int channels,
                  SoundPeaks* out);

// The frames of a sound that plays from disk, a chunk (about a second and a half) at a time.
// A SoundReader thread reads ahead what the voices will need, as the audio thread publishes
// it (where each voice stands, and its loop's start) and as seeks hint it; the audio thread
// only looks chunks up through atomics. A chunk that is not there yet plays as silence.
//
// A chunk is taken out of use by unpublishing it; it is reused or freed only once no audio
// thread is inside a read section of the stream (an in-flight counter), so a reader never
// frees what a render still reads.
class SoundStream {
 public:
  static constexpr std::size_t kChunkFrames = std::size_t{1} << 16;
  static constexpr std::size_t kPeakFrames = 256;  // the meters' resolution
  static constexpr std::size_t kCursors = 128;     // one a voice slot of a mixer
  // A voice position not refreshed for this long belongs to a voice that has gone.
  static constexpr std::chrono::milliseconds kStale{2000};

  struct Chunk {
    std::vector<std::int16_t> int16;  // the one of the sound's type, kChunkFrames frames,
    std::vector<float> floats;        // silence past what the file gave
    std::array<SoundPeaks, kChunkFrames / kPeakFrames> peaks;
  };

  // Reads the first chunk before it returns, so a voice starting at the start never waits.
  explicit SoundStream(dsp::AudioSourceRef source);
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  const dsp::AudioSourceRef& source() const { return source_; }
  std::size_t frames() const { return frames_; }
  int channels() const { return channels_; }
  bool isInt16() const { return isInt16_; }

  // --- the audio thread: lock-free, no allocation ---
  // While one lives, no chunk that was published when it began is freed or reused.
  class ReadSection {
   public:
    explicit ReadSection(const SoundStream* stream) : stream_(stream) {
      if (stream_) stream_->readers_.fetch_add(1, std::memory_order_seq_cst);
    }
    ~ReadSection() {
      if (stream_) stream_->readers_.fetch_sub(1, std::memory_order_release);
    }
    ReadSection(const ReadSection&) = delete;
    ReadSection& operator=(const ReadSection&) = delete;

   private:
    const SoundStream* stream_;
  };
  // The chunk holding frame `frame`, or null while it is not read (noted for the log).
  const Chunk* chunkAt(std::size_t frame) const;
  // Where the voice in slot `cursor` stands (none: no voice), and its loop's start while
  // it loops (none: not looping).
  void watch(std::size_t cursor, std::int64_t position, std::int64_t loopStart, std::int64_t nowMs) const;
  static std::int64_t nowMs();

  // --- any thread, lock-free: a seek's target, to read before the voice gets there ---
  void hint(std::size_t frame) const;

  // --- the reader thread ---
  // Reads the chunks the voices and hints need, lets go of the others, logs a reader that
  // fell behind or a file cut short (once each). Whether any voice is using the stream.
  bool service();

 private:
  struct Cursor {
    std::atomic<std::int64_t> position{-1};
    std::atomic<std::int64_t> loopStart{-1};
    std::atomic<std::int64_t> stampMs{0};
  };
  static constexpr std::size_t kHints = 8;

  std::vector<std::size_t> neededChunks(std::int64_t now) const;
  void load(std::size_t index, Chunk& chunk);
  void measure(Chunk& chunk) const;
  void freeRetired();

  dsp::AudioSourceRef source_;
  std::size_t frames_;
  int channels_;
  bool isInt16_;
  std::size_t chunkCount_;
  std::unique_ptr<std::atomic<Chunk*>[]> chunks_;
  mutable std::array<Cursor, kCursors> cursors_;
  mutable std::array<Cursor, kHints> hints_;  // position: the frame; loopStart unused
  mutable std::atomic<unsigned> nextHint_{0};
  mutable std::atomic<int> readers_{0};
  mutable std::atomic<bool> behind_{false};

  // The reader thread's own.
  std::vector<std::size_t> loaded_;
  std::vector<Chunk*> retired_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  bool loggedBehind_ = false;
  bool loggedCut_ = false;
};

}  // namespace ostinel::audio
