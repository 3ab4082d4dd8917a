/*
 * Builds and reads Sounds. The vector constructors take ownership of interleaved samples. The
 * source constructor either registers a SoundStream with a reader thread when the source reads
 * from disk, or shares or copies the source's frames in memory. Reads branch the same way: a sound
 * in memory indexes its sample pointer, while a streamed one goes through the stream's chunks,
 * which may not be read yet. Peaks come from a single pass over the whole buffer for a sound in
 * memory, and from each chunk as it is read for a streamed one.
 */
#include "audio/sound.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio/sound_reader.h"

namespace ostinel::audio {
namespace {

int checkedChannels(int channels) {
  if (channels != 1 && channels != 2) throw std::invalid_argument("a sound is mono or stereo");
  return channels;
}

}  // namespace

Sound::Sound(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(channels)),
      frames_(samples.size() / static_cast<std::size_t>(channels)),
      isInt16_(true),
      ownInt16_(std::move(samples)),
      int16_(ownInt16_.data()) {
  measurePeaks();
}

Sound::Sound(std::string name, int sampleRate, int channels, std::vector<float> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(channels)),
      frames_(samples.size() / static_cast<std::size_t>(channels)),
      isInt16_(false),
      ownFloat_(std::move(samples)),
      float_(ownFloat_.data()) {
  measurePeaks();
}

Sound::Sound(std::string name, int sampleRate, dsp::AudioSourceRef source, SoundReader* reader)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(source->format().channels)),
      frames_(static_cast<std::size_t>(source->format().frames)),
      isInt16_(source->format().sampleType == dsp::SampleType::int16),
      source_(std::move(source)) {
  // Returns before measurePeaks, so peaks_ stays empty and peaks() goes to streamedPeaks.
  if (source_->readsFromDisk()) {
    stream_ = std::make_shared<SoundStream>(source_);
    reader_ = reader != nullptr ? reader : &SoundReader::shared();
    reader_->add(stream_);
    return;
  }
  const std::size_t samples = frames_ * static_cast<std::size_t>(channels_);
  const auto frames = static_cast<std::int64_t>(frames_);
  if (isInt16_) {
    // When the source holds its frames in memory they are shared, not copied; source_ keeps them
    // alive.
    int16_ = source_->int16InMemory().data();
    if (int16_ == nullptr) {
      ownInt16_.resize(samples);
      source_->read(0, frames, ownInt16_.data());
      int16_ = ownInt16_.data();
    }
  } else {
    float_ = source_->floatInMemory().data();
    if (float_ == nullptr) {
      ownFloat_.resize(samples);
      source_->read(0, frames, ownFloat_.data());
      float_ = ownFloat_.data();
    }
  }
  measurePeaks();
}

Sound::~Sound() = default;

void Sound::copyFrames(std::size_t first, std::size_t count, std::int16_t* out) const {
  if (!isInt16_) throw std::logic_error("copy into a buffer of the wrong sample type");
  // source_ is set for every sound built from a source, so one held in memory is also read through
  // the source here. Only vector-built sounds copy from the pointer.
  if (source_) {
    source_->read(static_cast<std::int64_t>(first), static_cast<std::int64_t>(count), out);
    return;
  }
  std::copy_n(int16_ + first * static_cast<std::size_t>(channels_),
              count * static_cast<std::size_t>(channels_), out);
}

void Sound::copyFrames(std::size_t first, std::size_t count, float* out) const {
  if (isInt16_) throw std::logic_error("copy into a buffer of the wrong sample type");
  if (source_) {
    source_->read(static_cast<std::int64_t>(first), static_cast<std::int64_t>(count), out);
    return;
  }
  std::copy_n(float_ + first * static_cast<std::size_t>(channels_),
              count * static_cast<std::size_t>(channels_), out);
}

Sound::Run Sound::run(std::size_t first, std::size_t count) const {
  const auto offset = [&](std::size_t frame) { return frame * static_cast<std::size_t>(channels_); };
  if (!stream_) {
    return {isInt16_ ? static_cast<const void*>(int16_ + offset(first))
                     : static_cast<const void*>(float_ + offset(first)),
            count};
  }
  // With first = kChunkFrames + 10, within is 10 and at most kChunkFrames - 10 frames come back,
  // so a run never crosses a chunk boundary.
  const std::size_t within = first % SoundStream::kChunkFrames;
  const std::size_t frames = std::min(count, SoundStream::kChunkFrames - within);
  const SoundStream::Chunk* chunk = stream_->chunkAt(first);
  // The frame count is still given, so the caller can step over the gap as silence.
  if (chunk == nullptr) return {nullptr, frames};
  if (isInt16_) return {chunk->int16.data() + offset(within), frames};
  return {chunk->floats.data() + offset(within), frames};
}

void Sound::hint(std::size_t frame) const {
  if (stream_) stream_->hint(frame);
}

void Sound::prefetch(std::size_t frame) const {
  if (!stream_) return;
  stream_->hint(frame);
  // hint() only records the frame; releasing the reader's semaphore makes it read now.
  reader_->wake();
}

Sound::Peaks Sound::streamedPeaks(std::size_t first, std::size_t count) const {
  Peaks highest;
  constexpr std::size_t kPerChunk = SoundStream::kChunkFrames / kPeakFrames;
  // Clamped to the sound's last frame; this relies on count > 0 and on `first` lying within the
  // sound.
  const std::size_t last = std::min(frames_, first + count) - 1;
  for (std::size_t stretch = first / kPeakFrames; stretch <= last / kPeakFrames; ++stretch) {
    // A chunk not read yet plays as silence: nothing to show either.
    if (const SoundStream::Chunk* chunk = stream_->chunkAt(stretch * kPeakFrames)) {
      // Each chunk holds kPerChunk stretches, so stretch kPerChunk + 2 is the third entry of the
      // second chunk.
      const Peaks& p = chunk->peaks[stretch % kPerChunk];
      highest.left = std::max(highest.left, p.left);
      highest.right = std::max(highest.right, p.right);
    }
  }
  return highest;
}

void Sound::measurePeaks() {
  // Rounded up: kPeakFrames + 1 frames take two entries, the last one for a single frame.
  peaks_.resize((frames_ + kPeakFrames - 1) / kPeakFrames);
  audio::measurePeaks(int16_, float_, frames_, channels_, peaks_.data());
}

}  // namespace ostinel::audio
