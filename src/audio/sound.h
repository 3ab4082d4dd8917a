#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_stream.h"
#include "audio/sound_types.h"
#include "dsp/audio_source.h"

namespace ostinel::audio {

class SoundReader;

// A sound at the engine's sample rate, mono or stereo (interleaved), held so that the audio
// thread never waits for a disk: either in memory (short sounds: clicks, tones, small
// decodes), or played from its file (a 16-bit WAV at the mix rate, or a decode's cache
// file) through a SoundStream that a reader thread keeps ahead of the voices. Sixteen-bit
// sources keep their 16-bit samples; every other source is 32-bit float. Immutable once
// built, but for the stream's own bookkeeping.
//
// The meters read the peak of each side for every stretch of kPeakFrames frames: measured
// once for a sound in memory, and with each chunk as it is read for one played from disk,
// so measuring costs the mix nothing per sample and a long file is never read whole.
class Sound {
 public:
  static constexpr std::size_t kPeakFrames = SoundStream::kPeakFrames;
  using Peaks = SoundPeaks;

  Sound(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples);
  Sound(std::string name, int sampleRate, int channels, std::vector<float> samples);
  // The frames of `source` (opened at `sampleRate`): shared with it when it holds them in
  // memory, played from disk when it reads from a file (read ahead by `reader`, the
  // process-wide one unless given), else read once. The sound keeps the source, so the two
  // go together.
  Sound(std::string name, int sampleRate, dsp::AudioSourceRef source, SoundReader* reader = nullptr);
  ~Sound();

  const std::string& name() const { return name_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  std::size_t frames() const { return frames_; }
  double lengthSeconds() const { return static_cast<double>(frames_) / sampleRate_; }

  bool isInt16() const { return isInt16_; }
  bool isStreamed() const { return stream_ != nullptr; }
  // Every sample of a sound in memory; null for one played from disk.
  const std::int16_t* int16Samples() const { return int16_; }
  const float* floatSamples() const { return float_; }
  // What it holds in memory: its samples, or none for one played from disk.
  std::size_t sampleBytes() const {
    return isStreamed() ? 0 : frames_ * static_cast<std::size_t>(channels_) * (isInt16_ ? 2 : 4);
  }
  // Frames [first, first + count) into `out` (of the sound's type), waiting for the disk if
  // need be: never on the audio thread. Throws when the file can no longer be read.
  void copyFrames(std::size_t first, std::size_t count, std::int16_t* out) const;
  void copyFrames(std::size_t first, std::size_t count, float* out) const;

  // --- the audio thread ---
  // Where a mix reads: while one lives, what run() and peaks() gave stays valid.
  class Reading {
   public:
    explicit Reading(const Sound& sound) : section_(sound.stream_.get()) {}

   private:
    SoundStream::ReadSection section_;
  };
  // The frames from `first` on that lie together, at most `count` (> 0, within the sound):
  // `samples` points at frame `first` (int16 or float as the sound is), or is null when
  // they are not read from disk yet (they play as silence; the log hears of it).
  struct Run {
    const void* samples = nullptr;
    std::size_t frames = 0;
  };
  Run run(std::size_t first, std::size_t count) const;
  // The highest magnitudes of frames [first, first + count) (count > 0), give or take the
  // rest of the stretches of kPeakFrames they fall in. Cheap; safe on the audio thread.
  // Inline: it runs for every metered voice in every block.
  Peaks peaks(std::size_t first, std::size_t count) const {
    if (stream_) return streamedPeaks(first, count);
    Peaks highest;
    const std::size_t last = std::min(peaks_.size(), (first + count - 1) / kPeakFrames + 1);
    for (std::size_t i = first / kPeakFrames; i < last; ++i) {
      highest.left = std::max(highest.left, peaks_[i].left);
      highest.right = std::max(highest.right, peaks_[i].right);
    }
    return highest;
  }
  // Where voice slot `slot` stands (none: it has gone), and its loop's start (none: not
  // looping), for the reader to read ahead of it. Lock-free; nothing for a sound in memory.
  void watch(std::size_t slot, std::int64_t position, std::int64_t loopStart, std::int64_t nowMs) const {
    if (stream_) stream_->watch(slot, position, loopStart, nowMs);
  }
  // A voice is going to frame `frame` (a seek): the reader reads it on its next look.
  // Lock-free, any thread.
  void hint(std::size_t frame) const;
  // The same, read now: it wakes the reader thread, a system call, so from the control side
  // only, never from the audio thread.
  void prefetch(std::size_t frame) const;

 private:
  void measurePeaks();
  Peaks streamedPeaks(std::size_t first, std::size_t count) const;

  std::string name_;
  int sampleRate_;
  int channels_;
  std::size_t frames_;
  bool isInt16_;
  dsp::AudioSourceRef source_;
  std::vector<std::int16_t> ownInt16_;
  std::vector<float> ownFloat_;
  const std::int16_t* int16_ = nullptr;
  const float* float_ = nullptr;
  std::vector<Peaks> peaks_;  // one a stretch of kPeakFrames, for a sound in memory
  std::shared_ptr<SoundStream> stream_;
  SoundReader* reader_ = nullptr;
};

}  // namespace ostinel::audio
