#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "dsp/audio_file_error.h"
#include "dsp/audio_source_p.h"
#include "dsp/resampler_p.h"

namespace ostinel::dsp::detail {
namespace {

constexpr sf_count_t kChunkSamples = 65536;

// libsndfile reading through a ByteSource, so files and bytes in memory take one path.
struct VirtualFile {
  const ByteSource& bytes;
  sf_count_t position = 0;
  sf_count_t size() const { return static_cast<sf_count_t>(bytes.size()); }
};

sf_count_t virtualLength(void* user) {
  return static_cast<VirtualFile*>(user)->size();
}
sf_count_t virtualSeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<VirtualFile*>(user);
  const sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size() : 0;
  if (offset > file->size() - base) offset = file->size() - base;
  file->position = std::max<sf_count_t>(0, base + offset);
  return file->position;
}
sf_count_t virtualRead(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<VirtualFile*>(user);
  if (count <= 0 || file->position >= file->size()) return 0;
  const std::size_t got =
      file->bytes.readAt(static_cast<std::uint64_t>(file->position), static_cast<std::uint8_t*>(out),
                         static_cast<std::size_t>(count));
  file->position += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}
sf_count_t virtualWrite(const void*, sf_count_t, void*) {
  return 0;
}
sf_count_t virtualTell(void* user) {
  return static_cast<VirtualFile*>(user)->position;
}

struct Closer {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

[[noreturn]] void refuse(const std::string& why) {
  throw AudioFileError(AudioFileError::Kind::notAudio, why);
}

sf_count_t readFrames(SNDFILE* file, std::int16_t* out, sf_count_t frames) {
  return sf_readf_short(file, out, frames);
}
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) {
  return sf_readf_float(file, out, frames);
}

// Every frame, as mono or stereo (two channels stay two, any other count gives its first),
// at `mixRate`: decoded and resampled a chunk at a time. `expectedFrames` only reserves, and
// the caller has bounded it by the input's size, so a lying header cannot make us allocate
// gigabytes up front.
template <typename T>
LargeBuffer<T> readAll(SNDFILE* file, const SF_INFO& info, std::size_t expectedFrames, int mixRate) {
  const int channels = info.channels;
  const int kept = channels == 2 ? 2 : 1;
  const sf_count_t chunkFrames = std::max<sf_count_t>(1, kChunkSamples / channels);
  std::optional<Resampler<T>> resampler;
  if (info.samplerate != mixRate) resampler.emplace(kept, info.samplerate, mixRate);
  // Room for the resampler's rounding and filter tail too, so the buffer never moves.
  const double ratio = static_cast<double>(mixRate) / info.samplerate;
  const auto reserved = static_cast<std::size_t>(static_cast<double>(expectedFrames) * ratio) + 4096;
  LargeBuffer<T> out;
  out.reserve(reserved * static_cast<std::size_t>(kept));
  std::vector<T> chunk(static_cast<std::size_t>(chunkFrames * channels));
  for (;;) {
    const sf_count_t got = readFrames(file, chunk.data(), chunkFrames);
    if (got <= 0) break;
    const auto samples = static_cast<std::size_t>(got * channels);
    std::size_t keptSamples = samples;
    if (kept != channels) {
      keptSamples = 0;
      for (std::size_t i = 0; i < samples; i += static_cast<std::size_t>(channels))
        chunk[keptSamples++] = chunk[i];
    }
    if constexpr (std::is_same_v<T, float>) {
      // A float file may hold NaN or infinities; one such sample would poison every mix it is in.
      for (std::size_t i = 0; i < keptSamples; ++i) chunk[i] = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
    }
    const std::span<const T> piece(chunk.data(), keptSamples);
    if (resampler) {
      resampler->process(piece, out);
    } else {
      out.insert(out.end(), piece.begin(), piece.end());
    }
  }
  if (resampler) resampler->process({}, out);
  return out;
}

template <typename T>
class DecodedSource final : public AudioSource {
 public:
  static constexpr SampleType kType =
      std::is_same_v<T, std::int16_t> ? SampleType::int16 : SampleType::float32;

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

template <typename T>
AudioSourceRef decodeAs(SNDFILE* file, const SF_INFO& info, std::size_t expectedFrames,
                        const std::string& name, int mixRate, const FileFormat& format) {
  LargeBuffer<T> samples = readAll<T>(file, info, expectedFrames, mixRate);
  if (samples.empty())
    refuse(info.samplerate != mixRate && info.frames > 0 ? "too short to resample"
                                                         : "no audio frames in the file");
  if (samples.capacity() > samples.size() + samples.size() / 64) samples.shrink_to_fit();
  return std::make_shared<const DecodedSource<T>>(name, info.channels == 2 ? 2 : 1, std::move(samples),
                                                  format);
}

}  // namespace

AudioSourceRef decodeSource(const ByteSource& bytes, int mixRate, const std::optional<FileFormat>& wav) {
  SF_VIRTUAL_IO io{virtualLength, virtualSeek, virtualRead, virtualWrite, virtualTell};
  VirtualFile virtualFile{bytes};
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, Closer> file(sf_open_virtual(&io, SFM_READ, &info, &virtualFile));
  if (!file) return nullptr;
  if (info.channels < 1) refuse("no audio channels");
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    refuse("unsupported sample rate " + std::to_string(info.samplerate));
  }
  const FileFormat format = wav ? *wav : FileFormat{.channels = info.channels, .sampleRate = info.samplerate};
  const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  // Plain PCM cannot hold more frames than bytes; compressed input may expand, so reserve
  // only a bounded guess and let the rest grow.
  const std::uint64_t bound =
      pcm16 ? bytes.size() / (2u * static_cast<unsigned>(info.channels)) : bytes.size();
  const auto expected = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0)), bound));
  if (pcm16) return decodeAs<std::int16_t>(file.get(), info, expected, bytes.name(), mixRate, format);
  return decodeAs<float>(file.get(), info, expected, bytes.name(), mixRate, format);
}

}  // namespace ostinel::dsp::detail
