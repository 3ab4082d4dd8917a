/*
 * Streams a sound from disk in fixed-size chunks that a reader thread and the render side share
 * through an array of atomic pointers. The constructor reads chunk 0, and the reader thread then
 * calls service() again and again. Each call asks neededChunks() which chunks the fresh cursors
 * and hints cover, unpublishes the rest into retired_, recycles them through freeRetired() once
 * readers_ is zero, and fills any missing chunk with load(), which reads, pads with silence and
 * measures peaks. Renders use only chunkAt() and watch(), and any thread may call hint().
 */
#include "audio/sound_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/log.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("SoundReader");
// Retired chunks beyond this many are deleted rather than kept in spare_ for reuse.
constexpr std::size_t kSpareChunks = 2;

// Converts a frame number to seconds by dividing by dsp::kMixRate, with one decimal, for the
// cut-short warning.
std::string secondsText(std::size_t frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frame) / dsp::kMixRate);
  return text;
}

}  // namespace

// chunkCount_ rounds up: 100000 frames with kChunkFrames 65536 gives 2 chunks, the second holding
// 34464 real frames.
SoundStream::SoundStream(dsp::AudioSourceRef source)
    : source_(std::move(source)),
      frames_(static_cast<std::size_t>(source_->format().frames)),
      channels_(source_->format().channels),
      isInt16_(source_->format().sampleType == dsp::SampleType::int16),
      chunkCount_((frames_ + kChunkFrames - 1) / kChunkFrames),
      chunks_(std::make_unique<std::atomic<Chunk*>[]>(chunkCount_)) {
  // Every later loop and buffer size assumes one or two channels.
  if (channels_ != 1 && channels_ != 2) throw std::invalid_argument("a sound is mono or stereo");
  for (std::size_t i = 0; i < chunkCount_; ++i) chunks_[i].store(nullptr, std::memory_order_relaxed);
  if (chunkCount_ > 0) {
    auto first = std::make_unique<Chunk>();
    // Chunk 0 is filled before the release store, so a render that sees the pointer also sees its
    // samples and peaks.
    load(0, *first);
    chunks_[0].store(first.release(), std::memory_order_release);
    loaded_.push_back(0);
  }
}

SoundStream::~SoundStream() {
  // The last holder of the sound: no voice, hence no render, reads it any more.
  for (const std::size_t index : loaded_) delete chunks_[index].load(std::memory_order_relaxed);
  // Chunks in spare_ are owned by unique_ptr and are freed with the vector.
  for (Chunk* chunk : retired_) delete chunk;
}

const SoundStream::Chunk* SoundStream::chunkAt(std::size_t frame) const {
  const std::size_t index = frame / kChunkFrames;
  if (index >= chunkCount_) return nullptr;
  // Sequentially consistent with the read section's count (a plain load on x86): a chunk
  // unpublished before the count was raised is never seen.
  const Chunk* chunk = chunks_[index].load(std::memory_order_seq_cst);
  // The flag only records the miss; service() clears it and logs the first one.
  if (chunk == nullptr) behind_.store(true, std::memory_order_relaxed);
  return chunk;
}

void SoundStream::watch(std::size_t cursor, std::int64_t position, std::int64_t loopStart,
                        std::int64_t nowMs) const {
  // A slot number outside the cursor array is dropped without effect.
  if (cursor >= kCursors) return;
  Cursor& c = cursors_[cursor];
  c.position.store(position, std::memory_order_relaxed);
  c.loopStart.store(loopStart, std::memory_order_relaxed);
  // The stamp is stored last with release, so the reader that acquires it in neededChunks() sees
  // this update's position and loopStart.
  c.stampMs.store(nowMs, std::memory_order_release);
}

std::int64_t SoundStream::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SoundStream::hint(std::size_t frame) const {
  // The eight hint slots form a ring; fetch_add lets several threads hint without a lock, and a
  // ninth hint overwrites the first.
  Cursor& h = hints_[nextHint_.fetch_add(1, std::memory_order_relaxed) % kHints];
  h.position.store(static_cast<std::int64_t>(frame), std::memory_order_relaxed);
  h.stampMs.store(nowMs(), std::memory_order_release);
}

std::vector<std::size_t> SoundStream::neededChunks(std::int64_t now) const {
  std::vector<std::size_t> needed;
  const auto need = [&](std::int64_t frame) {
    // -1, the cursor default, means no voice or no loop, so it asks for nothing.
    if (frame < 0) return;
    const auto index = static_cast<std::size_t>(frame) / kChunkFrames;
    // The chunk it is in and the next two: a voice always has at least three seconds read
    // ahead, so a reader kept off the processor for a while (a loaded machine) still keeps up.
    for (std::size_t i = index; i < std::min(index + 3, chunkCount_); ++i) {
      // A linear search keeps the list free of duplicates.
      if (std::find(needed.begin(), needed.end(), i) == needed.end()) needed.push_back(i);
    }
  };
  const auto fresh = [&](const Cursor& c) {
    // A cursor counts only if stamped within kStale of now.
    return now - c.stampMs.load(std::memory_order_acquire) < kStale.count();
  };
  for (const Cursor& c : cursors_) {
    if (!fresh(c)) continue;
    need(c.position.load(std::memory_order_relaxed));
    need(c.loopStart.load(std::memory_order_relaxed));
  }
  for (const Cursor& h : hints_) {
    if (fresh(h)) need(h.position.load(std::memory_order_relaxed));
  }
  // The start stays: playing from the start never waits for the disk.
  if (chunkCount_ > 0 && std::find(needed.begin(), needed.end(), 0) == needed.end()) needed.push_back(0);
  return needed;
}

// For example, a fresh cursor at frame 70000 gives chunk 1, so chunks 1, 2 and 3 (clipped to
// chunkCount_) plus chunk 0 are kept, and the rest are unpublished.
bool SoundStream::service() {
  const std::int64_t now = nowMs();
  const std::vector<std::size_t> needed = neededChunks(now);
  // Out of use first, so that their buffers can serve the new ones once no render reads them.
  for (auto it = loaded_.begin(); it != loaded_.end();) {
    if (std::find(needed.begin(), needed.end(), *it) != needed.end()) {
      ++it;
      continue;
    }
    // The pointer is swapped to null but not freed, because a render that loaded it earlier may
    // still read it.
    retired_.push_back(chunks_[*it].exchange(nullptr, std::memory_order_seq_cst));
    it = loaded_.erase(it);
  }
  // While any render is inside a read section nothing is freed, and the retired chunks wait for a
  // later call.
  freeRetired();
  for (const std::size_t index : needed) {
    if (std::find(loaded_.begin(), loaded_.end(), index) != loaded_.end()) continue;
    std::unique_ptr<Chunk> chunk;
    // A recycled buffer already has full-size vectors, so load() does not allocate again.
    if (!spare_.empty()) {
      chunk = std::move(spare_.back());
      spare_.pop_back();
    } else {
      chunk = std::make_unique<Chunk>();
    }
    load(index, *chunk);
    chunks_[index].store(chunk.release(), std::memory_order_release);
    loaded_.push_back(index);
  }
  if (behind_.exchange(false, std::memory_order_relaxed) && !loggedBehind_) {
    loggedBehind_ = true;
    kLog.warning("Reading '" + source_->name() +
                 "' from disk fell behind playback: some frames played as silence");
  }
  // Chunk 0 is always in the list, so more than one entry means that some cursor or hint needs
  // something.
  return needed.size() > 1;
}

void SoundStream::freeRetired() {
  // Every chunk in the list was unpublished before this load: a render that began after it
  // cannot see them, and none is still inside when the count is zero.
  if (retired_.empty() || readers_.load(std::memory_order_seq_cst) != 0) return;
  for (Chunk* chunk : retired_) {
    if (spare_.size() < kSpareChunks)
      spare_.emplace_back(chunk);
    else
      delete chunk;
  }
  retired_.clear();
}

void SoundStream::load(std::size_t index, Chunk& chunk) {
  const std::size_t first = index * kChunkFrames;
  // The last chunk is clipped: with 100000 frames, index 1 reads 100000 - 65536 = 34464 frames.
  const std::size_t count = std::min(kChunkFrames, frames_ - first);
  // Buffers always hold a full chunk, so every chunk can be reused for any index.
  const std::size_t samples = kChunkFrames * static_cast<std::size_t>(channels_);
  std::int64_t got = 0;
  try {
    if (isInt16_) {
      chunk.int16.resize(samples);
      got = source_->readSome(static_cast<std::int64_t>(first), static_cast<std::int64_t>(count),
                              chunk.int16.data());
    } else {
      chunk.floats.resize(samples);
      got = source_->readSome(static_cast<std::int64_t>(first), static_cast<std::int64_t>(count),
                              chunk.floats.data());
    }
  } catch (const std::exception& error) {
    // After a read failure got stays 0, so the whole chunk plays as silence. One warning is shared
    // with the cut-short case below.
    if (!loggedCut_) kLog.warning("Cannot read '" + source_->name() + "' while it plays: " + error.what());
    loggedCut_ = true;
  }
  const std::size_t have = static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_);
  // Samples past what was read are zeroed, which also clears what a recycled buffer held before.
  if (isInt16_)
    std::fill(chunk.int16.begin() + static_cast<std::ptrdiff_t>(have), chunk.int16.end(), 0);
  else
    std::fill(chunk.floats.begin() + static_cast<std::ptrdiff_t>(have), chunk.floats.end(), 0.0f);
  if (static_cast<std::size_t>(got) < count && !loggedCut_) {
    loggedCut_ = true;
    kLog.warning("'" + source_->name() + "' was cut short while it played: silence from " +
                 secondsText(first + static_cast<std::size_t>(got)));
  }
  // Peaks are measured over the full chunk, so the zeroed tail reads as zero.
  measure(chunk);
}

void SoundStream::measure(Chunk& chunk) const {
  measurePeaks(isInt16_ ? chunk.int16.data() : nullptr, isInt16_ ? nullptr : chunk.floats.data(),
               kChunkFrames, channels_, chunk.peaks.data());
}

void measurePeaks(const std::int16_t* int16, const float* floats, std::size_t frames, int channels,
                  SoundPeaks* out) {
  const auto sides = static_cast<std::size_t>(channels);
  const float scale = int16 != nullptr ? 1.0f / 32768.0f : 1.0f;
  for (std::size_t stretch = 0; stretch * SoundStream::kPeakFrames < frames; ++stretch) {
    // begin and end count samples, not frames: in stereo, stretch 1 spans samples 512 to 1024.
    const std::size_t begin = stretch * SoundStream::kPeakFrames * sides;
    const std::size_t end = std::min(frames, (stretch + 1) * SoundStream::kPeakFrames) * sides;
    float high[2] = {0.0f, 0.0f};
    for (std::size_t i = begin; i < end; ++i) {
      const float value = int16 != nullptr ? static_cast<float>(int16[i]) : floats[i];
      // begin is a multiple of sides, so the offset modulo sides picks the channel.
      float& side = high[(i - begin) % sides];
      side = std::max(side, std::fabs(value));
    }
    // An int16 value of -32768 scales to exactly 1.0. A mono sound copies its left peak to the
    // right.
    out[stretch] = {high[0] * scale, (sides == 2 ? high[1] : high[0]) * scale};
  }
}

}  // namespace ostinel::audio
