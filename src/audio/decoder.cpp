#include "audio/decoder.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace ostinel::audio {
namespace {

// Outside these a file is either broken or would expand absurdly when resampled (a 4 kB file
// "at 1 Hz" would become hundreds of megabytes).
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
constexpr sf_count_t kChunkSamples = 65536;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// libsndfile reading from a buffer held by the caller.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;
  sf_count_t size() const { return static_cast<sf_count_t>(bytes.size()); }
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->size(); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = file->size();
  if (offset > file->size() - base) offset = file->size() - base;
  file->position = std::max<sf_count_t>(0, base + offset);
  return file->position;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(file->size() - file->position, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
  file->position += n;
  return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct Closer {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, Closer>;

sf_count_t readFrames(SNDFILE* file, std::int16_t* out, sf_count_t frames) { return sf_readf_short(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }

// Every frame of the file, first two channels only. `expectedFrames` is a reservation that
// the caller has already bounded by the input's size, so a lying header cannot make us
// allocate gigabytes up front.
template <typename T>
std::vector<T> readAll(SNDFILE* file, int channels, std::size_t expectedFrames) {
  const int kept = std::min(channels, 2);
  const sf_count_t chunkFrames = std::max<sf_count_t>(1, kChunkSamples / channels);
  std::vector<T> out;
  out.reserve(expectedFrames * static_cast<std::size_t>(kept));
  std::vector<T> chunk(static_cast<std::size_t>(chunkFrames * channels));
  for (;;) {
    const sf_count_t got = readFrames(file, chunk.data(), chunkFrames);
    if (got <= 0) break;
    const auto samples = static_cast<std::size_t>(got * channels);
    if (kept == channels) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(samples));
    } else {
      for (std::size_t i = 0; i < samples; i += static_cast<std::size_t>(channels)) {
        out.push_back(chunk[i]);
        out.push_back(chunk[i + 1]);
      }
    }
  }
  return out;
}

template <typename T>
std::vector<T> resample(const std::vector<T>& in, int channels, int fromRate, int toRate) {
  const std::size_t inFrames = in.size() / static_cast<std::size_t>(channels);
  const auto capacity = static_cast<std::size_t>(std::ceil(static_cast<double>(inFrames) * toRate / fromRate)) + 16;
  std::vector<T> out(capacity * static_cast<std::size_t>(channels));
  const soxr_datatype_t type = std::is_same_v<T, std::int16_t> ? SOXR_INT16_I : SOXR_FLOAT32_I;
  soxr_io_spec_t io = soxr_io_spec(type, type);
  io.flags |= SOXR_NO_DITHER;  // the same input always gives the same sound
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::size_t produced = 0;
  const soxr_error_t error = soxr_oneshot(fromRate, toRate, static_cast<unsigned>(channels), in.data(), inFrames,
                                          nullptr, out.data(), capacity, &produced, &io, &quality, nullptr);
  if (error != nullptr) fail(std::string("resampling failed: ") + error);
  out.resize(produced * static_cast<std::size_t>(channels));
  out.shrink_to_fit();
  return out;
}

template <typename T>
std::shared_ptr<const Sound> decodeAs(SNDFILE* file, const SF_INFO& info, std::size_t expectedFrames,
                                      const std::string& name, int targetRate) {
  const int channels = std::min(info.channels, 2);
  std::vector<T> samples = readAll<T>(file, info.channels, expectedFrames);
  if (samples.empty()) fail("no audio frames in the file");
  if constexpr (std::is_same_v<T, float>) {
    // A float file may hold NaN or infinities; one such sample would poison every mix it is in.
    for (float& s : samples) s = std::isfinite(s) ? s : 0.0f;
  }
  if (samples.capacity() > samples.size() + samples.size() / 64) samples.shrink_to_fit();
  if (info.samplerate != targetRate) samples = resample(samples, channels, info.samplerate, targetRate);
  if (samples.empty()) fail("too short to resample");  // a few frames at a very high rate
  return std::make_shared<const Sound>(name, targetRate, channels, std::move(samples));
}

std::shared_ptr<const Sound> decodeOpened(SNDFILE* file, const SF_INFO& info, std::uint64_t inputBytes,
                                          const std::string& name, int targetRate) {
  if (info.channels < 1) fail("no audio channels");
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    fail("unsupported sample rate " + std::to_string(info.samplerate));
  }
  const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  // Plain PCM cannot hold more frames than bytes; compressed input may expand, so reserve
  // only a bounded guess and let the rest grow.
  const std::uint64_t bound = pcm16 ? inputBytes / (2u * static_cast<unsigned>(info.channels)) : inputBytes;
  const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<sf_count_t>(info.frames, 0), bound));
  if (pcm16) return decodeAs<std::int16_t>(file, info, expected, name, targetRate);
  return decodeAs<float>(file, info, expected, name, targetRate);
}

// A WAV file whose data chunk declares more bytes than follow it was cut short (a copy that
// broke off, a take whose writer died). It is refused rather than played in part, as the
// offline mixdown refuses it too: what is heard must be what the export contains.
// `read(offset, size)` gives up to `size` bytes at `offset`.
template <typename Read>
void requireWholeWavData(std::uint64_t total, Read read) {
  std::uint8_t head[12];
  if (read(0, head, 12) < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
  for (std::uint64_t position = 12; position + 8 <= total;) {
    std::uint8_t chunk[8];
    if (read(position, chunk, 8) < 8) return;
    const std::uint64_t size = chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) | (static_cast<std::uint64_t>(chunk[7]) << 24);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (size > total - position - 8) {
        fail("the file is cut short: its data chunk declares " + std::to_string(size) + " bytes, " +
             std::to_string(total - position - 8) + " follow");
      }
      return;
    }
    position += 8 + size + (size & 1);
  }
}

}  // namespace

std::shared_ptr<const Sound> decodeFile(const std::string& path, int targetRate) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) fail("file not found");
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) fail(error.message());
  {
    std::ifstream in(path, std::ios::binary);
    requireWholeWavData(size, [&](std::uint64_t at, std::uint8_t* out, std::size_t n) {
      in.clear();
      in.seekg(static_cast<std::streamoff>(at));
      in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
      return static_cast<std::size_t>(in.gcount());
    });
  }
  SF_INFO info{};
  SndFile file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) fail(sf_strerror(nullptr));
  return decodeOpened(file.get(), info, size, path, targetRate);
}

std::shared_ptr<const Sound> decodeMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                          int targetRate) {
  if (bytes.empty()) fail("empty buffer");
  requireWholeWavData(bytes.size(), [&](std::uint64_t at, std::uint8_t* out, std::size_t n) {
    const std::size_t count = at >= bytes.size() ? 0 : std::min<std::size_t>(n, bytes.size() - static_cast<std::size_t>(at));
    if (count > 0) std::memcpy(out, bytes.data() + at, count);
    return count;
  });
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
  MemoryFile memory{bytes};
  SF_INFO info{};
  SndFile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) fail(sf_strerror(nullptr));
  return decodeOpened(file.get(), info, bytes.size(), name, targetRate);
}

}  // namespace ostinel::audio
