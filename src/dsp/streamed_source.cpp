#include <algorithm>
#include <mutex>

#include "dsp/audio_source_p.h"
#include "dsp/forward_decoder_p.h"

namespace ostinel::dsp::detail {
namespace {

// How far behind the furthest frame read a reader may still ask without a new decode from
// the start: the blocks that several threads render at once, and the latency corrections
// between tracks of one file (about 12 seconds).
constexpr std::int64_t kBehindFrames = 1 << 19;

// A file decoded as it is read: only a window of frames around the readers is in memory,
// so its memory does not grow with its length. Reads are meant to move forward; one that
// starts before the window decodes again from the start (slow, but right).
template <typename T>
class StreamedSource final : public AudioSource {
 public:
  static constexpr SampleType kType =
      std::is_same_v<T, std::int16_t> ? SampleType::int16 : SampleType::float32;

  StreamedSource(std::unique_ptr<SoundFile> file, int mixRate, std::int64_t frames, const FileFormat& format)
      : AudioSource(file->bytes().name(),
                    {.channels = file->info().channels == 2 ? 2 : 1, .frames = frames, .sampleType = kType},
                    format, true),
        bytes_(file->sharedBytes()),
        mixRate_(mixRate),
        decoder_(std::make_unique<ForwardDecoder<T>>(std::move(file), mixRate)) {}

  void read(std::int64_t first, std::int64_t count, T* out) const override {
    requireRange(first, count, kType);
    const auto channels = static_cast<std::size_t>(format().channels);
    std::lock_guard lock(mutex_);
    if (first < windowStart_) restart();
    const std::int64_t end = first + count;
    while (windowEnd() < end && decoder_->next(window_)) {
    }
    // The count made when the file was opened; a file that now gives less is read as silence.
    const std::int64_t have = std::clamp<std::int64_t>(windowEnd() - first, 0, count);
    const auto offset = static_cast<std::size_t>(first - windowStart_) * channels;
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(offset),
                static_cast<std::size_t>(have) * channels, out);
    std::fill(out + static_cast<std::size_t>(have) * channels,
              out + static_cast<std::size_t>(count) * channels, T{});
    // Frames far behind every reader go, a large piece at a time.
    if (first - windowStart_ > 2 * kBehindFrames) {
      const std::int64_t drop = first - kBehindFrames - windowStart_;
      window_.erase(window_.begin(),
                    window_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(drop) * channels));
      windowStart_ += drop;
    }
  }
  using AudioSource::read;

 private:
  std::int64_t windowEnd() const {
    return windowStart_ +
           static_cast<std::int64_t>(window_.size() / static_cast<std::size_t>(format().channels));
  }
  void restart() const {
    decoder_ = std::make_unique<ForwardDecoder<T>>(SoundFile::open(bytes_), mixRate_);
    window_.clear();
    windowStart_ = 0;
  }

  std::shared_ptr<const ByteSource> bytes_;
  int mixRate_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<ForwardDecoder<T>> decoder_;
  mutable LargeBuffer<T> window_;
  mutable std::int64_t windowStart_ = 0;
};

}  // namespace

template <typename T>
AudioSourceRef makeStreamedSource(std::unique_ptr<SoundFile> file, int mixRate, std::int64_t frames,
                                  const FileFormat& format) {
  return std::make_shared<const StreamedSource<T>>(std::move(file), mixRate, frames, format);
}

template AudioSourceRef makeStreamedSource<std::int16_t>(std::unique_ptr<SoundFile>, int, std::int64_t,
                                                         const FileFormat&);
template AudioSourceRef makeStreamedSource<float>(std::unique_ptr<SoundFile>, int, std::int64_t,
                                                  const FileFormat&);

}  // namespace ostinel::dsp::detail
