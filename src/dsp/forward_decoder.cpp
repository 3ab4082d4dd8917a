/*
 * Connects libsndfile to a ByteSource and decodes from it front to back. VirtualIo supplies
 * libsndfile's virtual I/O callbacks, which read and seek through the ByteSource using a position
 * kept in the SoundFile, so a SoundFile must stay at one address while it is open. ForwardDecoder
 * reads fixed-size chunks, keeps one or two channels, zeroes non-finite floats, and passes each
 * piece through an optional resampler into the caller's buffer.
 */
#include "dsp/forward_decoder_p.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ostinel::dsp::detail {

constexpr sf_count_t kChunkSamples = 65536;

struct VirtualIo {
  static SoundFile& of(void* user) { return *static_cast<SoundFile*>(user); }
  static sf_count_t size(const SoundFile& f) { return static_cast<sf_count_t>(f.bytes_->size()); }

  static sf_count_t length(void* user) { return size(of(user)); }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    SoundFile& file = of(user);
    const sf_count_t base = whence == SEEK_CUR ? file.position_ : whence == SEEK_END ? size(file) : 0;
    // Seeks are clamped into the data: with 1000 bytes, SEEK_END +10 lands on 1000 and SEEK_SET −5
    // lands on 0.
    if (offset > size(file) - base) offset = size(file) - base;
    file.position_ = std::max<sf_count_t>(0, base + offset);
    return file.position_;
  }
  static sf_count_t read(void* out, sf_count_t count, void* user) {
    SoundFile& file = of(user);
    if (count <= 0 || file.position_ >= size(file)) return 0;
    const std::size_t got =
        file.bytes_->readAt(static_cast<std::uint64_t>(file.position_), static_cast<std::uint8_t*>(out),
                            static_cast<std::size_t>(count));
    file.position_ += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
  }
  // Opened for reading only, so a write always reports zero bytes.
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return of(user).position_; }
};

SoundFile::SoundFile(std::shared_ptr<const ByteSource> bytes)
    : bytes_(std::move(bytes)),
      io_{VirtualIo::length, VirtualIo::seek, VirtualIo::read, VirtualIo::write, VirtualIo::tell} {}

SoundFile::~SoundFile() {
  if (file_) sf_close(file_);
}

std::unique_ptr<SoundFile> SoundFile::open(std::shared_ptr<const ByteSource> bytes) {
  std::unique_ptr<SoundFile> file(new SoundFile(std::move(bytes)));
  // The SoundFile itself is libsndfile's user pointer; it lives on the heap and cannot be copied,
  // so the target of the callbacks never moves.
  file->file_ = sf_open_virtual(&file->io_, SFM_READ, &file->info_, file.get());
  if (!file->file_) return nullptr;
  return file;
}

namespace {

sf_count_t readFrames(SNDFILE* file, std::int16_t* out, sf_count_t frames) {
  return sf_readf_short(file, out, frames);
}
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) {
  return sf_readf_float(file, out, frames);
}

}  // namespace

template <typename T>
ForwardDecoder<T>::ForwardDecoder(std::unique_ptr<SoundFile> file, int mixRate)
    : file_(std::move(file)), channels_(file_->info().channels), kept_(channels_ == 2 ? 2 : 1) {
  if (file_->info().samplerate != mixRate) resampler_.emplace(kept_, file_->info().samplerate, mixRate);
  // Chunks stay near 65536 samples whatever the channel count: 6 channels give 10922 frames, or
  // 65532 samples.
  const sf_count_t chunkFrames = std::max<sf_count_t>(1, kChunkSamples / channels_);
  chunk_.resize(static_cast<std::size_t>(chunkFrames * channels_));
}

template <typename T>
bool ForwardDecoder<T>::next(LargeBuffer<T>& out) {
  if (ended_) return false;
  const auto chunkFrames = static_cast<sf_count_t>(chunk_.size()) / channels_;
  const sf_count_t got = readFrames(file_->handle(), chunk_.data(), chunkFrames);
  // A count of zero or less ends the stream. This call still returns true after flushing the
  // resampler's tail with empty input; only the next call returns false.
  if (got <= 0) {
    ended_ = true;
    if (resampler_) resampler_->process({}, out);
    return true;
  }
  const auto samples = static_cast<std::size_t>(got * channels_);
  std::size_t keptSamples = samples;
  // Reached only for a channel count other than two. The first channel is packed in place, which
  // works because the write index never passes the read index.
  if (kept_ != channels_) {
    keptSamples = 0;
    for (std::size_t i = 0; i < samples; i += static_cast<std::size_t>(channels_))
      chunk_[keptSamples++] = chunk_[i];
  }
  if constexpr (std::is_same_v<T, float>) {
    // A float file may hold NaN or infinities; one such sample would poison every mix it is in.
    for (std::size_t i = 0; i < keptSamples; ++i) chunk_[i] = std::isfinite(chunk_[i]) ? chunk_[i] : 0.0f;
  }
  const std::span<const T> piece(chunk_.data(), keptSamples);
  if (resampler_) {
    resampler_->process(piece, out);
  } else {
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return true;
}

// The template is defined in this file, so only these two sample types can be used.
template class ForwardDecoder<std::int16_t>;
template class ForwardDecoder<float>;

}  // namespace ostinel::dsp::detail
