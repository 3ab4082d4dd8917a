/*
 * Turns a ByteSource that libsndfile can open into an AudioSource at the mix rate: 16-bit integers
 * for 16-bit PCM input, floats for anything else. decodeSource checks the header, estimates the
 * decoded size and chooses a path. decodeAs runs a ForwardDecoder to the end into one LargeBuffer,
 * which a DecodedSource then holds. streamAs first decodes the whole file through a second
 * SoundFile only to count its frames, then hands the open file to makeStreamedSource. Both paths
 * refuse a decode that yields no frames.
 */
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "dsp/audio_file_error.h"
#include "dsp/audio_source_p.h"
#include "dsp/forward_decoder_p.h"
#include "dsp/resampler_p.h"

namespace ostinel::dsp::detail {
namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw AudioFileError(AudioFileError::Kind::notAudio, why);
}

// Every frame at `mixRate`. `expectedFrames` only reserves, and the caller has bounded it by
// the input's size, so a lying header cannot make us allocate gigabytes up front.
template <typename T>
LargeBuffer<T> readAll(std::unique_ptr<SoundFile> file, std::size_t expectedFrames, int mixRate) {
  const int rate = file->info().samplerate;
  ForwardDecoder<T> decoder(std::move(file), mixRate);
  // Room for the resampler's rounding and filter tail too, so the buffer never moves.
  const double ratio = static_cast<double>(mixRate) / rate;
  // Example: 44100 expected frames read at 44100 Hz for a 48000 Hz mix reserve 48000 + 4096 =
  // 52096 frames, times the kept channel count.
  const auto reserved = static_cast<std::size_t>(static_cast<double>(expectedFrames) * ratio) + 4096;
  LargeBuffer<T> out;
  out.reserve(reserved * static_cast<std::size_t>(decoder.channels()));
  // Each call appends one piece; the loop stops only after the resampler's tail has been flushed.
  while (decoder.next(out)) {
  }
  return out;
}

template <typename T>
class DecodedSource final : public AudioSource {
 public:
  static constexpr SampleType kType =
      std::is_same_v<T, std::int16_t> ? SampleType::int16 : SampleType::float32;

  // The frame count comes from the buffer size, so channels must be the decoder's kept count (1 or
  // 2), not the file's.
  DecodedSource(std::string name, int channels, LargeBuffer<T> samples, FileFormat file)
      : AudioSource(std::move(name),
                    {.channels = channels,
                     .frames = static_cast<std::int64_t>(samples.size() / static_cast<std::size_t>(channels)),
                     .sampleType = kType},
                    file, true),
        samples_(std::move(samples)) {}

  void read(std::int64_t first, std::int64_t count, T* out) const override {
    requireRange(first, count, kType);
    const auto channels = static_cast<std::size_t>(format().channels);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first) * channels),
                static_cast<std::size_t>(count) * channels, out);
  }
  using AudioSource::read;

  std::span<const std::int16_t> int16InMemory() const override {
    // Only the instantiation whose sample type matches exposes its buffer; the other accessor
    // returns an empty span.
    if constexpr (kType == SampleType::int16) return samples_;
    return {};
  }
  std::span<const float> floatInMemory() const override {
    if constexpr (kType == SampleType::float32) return samples_;
    return {};
  }

 private:
  LargeBuffer<T> samples_;
};

// Whole decodes above this size are streamed instead where the reader allows it.
constexpr std::uint64_t kWholeDecodeLimit = 64ull << 20;

[[noreturn]] void refuseEmpty(const SF_INFO& info, int mixRate) {
  // No frames from a file whose header claimed some, at a rate other than the mix rate, means the
  // resampler gave nothing back; any other case counts as an empty file.
  refuse(info.samplerate != mixRate && info.frames > 0 ? "too short to resample"
                                                       : "no audio frames in the file");
}

template <typename T>
AudioSourceRef decodeAs(std::unique_ptr<SoundFile> file, std::size_t expectedFrames, int mixRate,
                        const FileFormat& format) {
  // Info and name are copied first because the SoundFile is moved into readAll and destroyed
  // there.
  const SF_INFO info = file->info();
  const std::string name = file->bytes().name();
  LargeBuffer<T> samples = readAll<T>(std::move(file), expectedFrames, mixRate);
  if (samples.empty()) refuseEmpty(info, mixRate);
  // Shrinks only when more than 1/64 of the capacity is unused: 6,400,000 samples keep a capacity
  // of up to 6,500,000.
  if (samples.capacity() > samples.size() + samples.size() / 64) samples.shrink_to_fit();
  return std::make_shared<const DecodedSource<T>>(name, info.channels == 2 ? 2 : 1, std::move(samples),
                                                  format);
}

// Decodes the file once without keeping anything, to learn exactly how many frames it gives.
template <typename T>
std::int64_t countFrames(const std::shared_ptr<const ByteSource>& bytes, int mixRate) {
  // A second SoundFile over the same bytes, so the caller's file keeps its own read position for
  // the stream.
  ForwardDecoder<T> decoder(SoundFile::open(bytes), mixRate);
  LargeBuffer<T> piece;
  std::int64_t samples = 0;
  while (decoder.next(piece)) {
    samples += static_cast<std::int64_t>(piece.size());
    piece.clear();
  }
  return samples / decoder.channels();
}

template <typename T>
AudioSourceRef streamAs(std::unique_ptr<SoundFile> file, int mixRate, const FileFormat& format) {
  const SF_INFO info = file->info();
  // Costs a full decode of the file, but keeps none of the samples.
  const std::int64_t frames = countFrames<T>(file->sharedBytes(), mixRate);
  if (frames == 0) refuseEmpty(info, mixRate);
  return makeStreamedSource<T>(std::move(file), mixRate, frames, format);
}

}  // namespace

AudioSourceRef decodeSource(std::shared_ptr<const ByteSource> bytes, int mixRate,
                            const std::optional<FileFormat>& wav, bool streamLarge) {
  std::unique_ptr<SoundFile> file = SoundFile::open(bytes);
  if (!file) return nullptr;
  const SF_INFO info = file->info();
  if (info.channels < 1) refuse("no audio channels");
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    refuse("unsupported sample rate " + std::to_string(info.samplerate));
  }
  const FileFormat format = wav ? *wav : FileFormat{.channels = info.channels, .sampleRate = info.samplerate};
  const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  // Plain PCM cannot hold more frames than bytes; compressed input may expand, so reserve
  // only a bounded guess and let the rest grow.
  const std::uint64_t bound =
      pcm16 ? bytes->size() / (2u * static_cast<unsigned>(info.channels)) : bytes->size();
  // A negative header frame count is read as zero; the estimate is the smaller of the header's
  // count and what the byte size allows.
  const auto expected = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0)), bound));
  // Example: a 10-minute stereo 16-bit file at 44100 Hz has 26,460,000 frames; for a 48000 Hz mix
  // that is 28,800,000 frames × 2 channels × 2 bytes = 115,200,000 bytes, above the 64 MiB limit,
  // so it is streamed when streamLarge is set.
  const double decodedBytes = static_cast<double>(expected) * mixRate / info.samplerate *
                              (info.channels == 2 ? 2 : 1) * (pcm16 ? 2 : 4);
  if (streamLarge && decodedBytes > static_cast<double>(kWholeDecodeLimit)) {
    if (pcm16) return streamAs<std::int16_t>(std::move(file), mixRate, format);
    return streamAs<float>(std::move(file), mixRate, format);
  }
  if (pcm16) return decodeAs<std::int16_t>(std::move(file), expected, mixRate, format);
  return decodeAs<float>(std::move(file), expected, mixRate, format);
}

}  // namespace ostinel::dsp::detail
