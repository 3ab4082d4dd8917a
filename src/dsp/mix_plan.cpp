#include "dsp/mix_plan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/console.h"
#include "dsp/little_endian.h"
#include "dsp/sound_decoder_p.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp {
namespace {

constexpr int kPcm = 1;
constexpr int kFloat = 3;
constexpr std::int64_t kBlockFrames = 8192;

// A whole file, mapped read-only: the pages come in as the mix reaches them, so reading
// overlaps the mixing and nothing is copied.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      fail(path);
    }
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ > 0) {
      void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      const int error = errno;
      ::close(fd);
      if (at == MAP_FAILED) {
        errno = error;
        fail(path);
      }
      data_ = static_cast<const std::uint8_t*>(at);
      ::madvise(at, size_, MADV_SEQUENTIAL | MADV_WILLNEED);
    } else {
      ::close(fd);
    }
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  [[noreturn]] static void fail(const std::string& path) {
    throw std::runtime_error("Cannot read file '" + path + "': " + std::strerror(errno));
  }
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

bool isFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

void print(const std::string& line) {
  console::printLine(line);
}

struct Pcm16 {
  static constexpr std::size_t kSize = 2;
  static double at(const std::uint8_t* p) {
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = static_cast<std::int16_t>(le::u16({p, 2}, 0));
    return v / 32768.0;
  }
};
struct Float32 {
  static constexpr std::size_t kSize = 4;
  static double at(const std::uint8_t* p) {
    float v;
    std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

// Adds `count` frames starting at `frame` into the accumulators. A second channel feeds the
// right side only when the file has exactly two; otherwise the first feeds both.
template <typename Sample, bool kStereo>
void addFrames(const std::uint8_t* frame, std::size_t step, std::int64_t count, double leftGain,
               double rightGain, double volume, float* left, float* right) {
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = frame + static_cast<std::size_t>(i) * step;
    const double first = Sample::at(p);
    const double second = kStereo ? Sample::at(p + Sample::kSize) : first;
    left[i] = static_cast<float>(static_cast<double>(left[i]) + first * leftGain * volume);
    right[i] = static_cast<float>(static_cast<double>(right[i]) + second * rightGain * volume);
  }
}

std::int16_t toPcm16(float sum) {
  // Hard clip; a NaN (only a float file can carry one) becomes silence.
  const double v = sum >= -1.0f && sum <= 1.0f ? static_cast<double>(sum)
                   : sum > 1.0f                ? 1.0
                   : sum < -1.0f               ? -1.0
                                               : 0.0;
  const double scaled = v * 32767.0;
  // Halves away from zero; exact here because a float times 32767 fits a double's mantissa.
  return static_cast<std::int16_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

}  // namespace

struct MixPlan::Track {
  std::shared_ptr<const void> owner;   // the mapped file or the decoded samples
  std::span<const std::uint8_t> data;  // the sample bytes
  int channels = 0;
  int bitsPerSample = 0;
  int audioFormat = 0;
  double volume = 1.0;
  double pan = 0.0;
  std::int64_t startFrame = 0;
  std::int64_t frames = 0;

  void addTo(std::int64_t begin, std::int64_t end, float* left, float* right) const {
    const std::int64_t stop = std::min(end, frames - startFrame);
    if (stop <= begin) return;
    const double leftGain = pan >= 0 ? 1 - pan : 1.0;
    const double rightGain = pan >= 0 ? 1.0 : 1 + pan;
    const auto bytesPerSample = static_cast<std::size_t>(bitsPerSample / 8);
    const std::size_t step = bytesPerSample * static_cast<std::size_t>(channels);
    const std::uint8_t* first = data.data() + static_cast<std::size_t>(startFrame + begin) * step;
    const std::int64_t count = stop - begin;
    const bool stereo = channels == 2;
    if (audioFormat == kPcm && bitsPerSample == 16) {
      (stereo ? addFrames<Pcm16, true> : addFrames<Pcm16, false>)(first, step, count, leftGain, rightGain,
                                                                  volume, left, right);
    } else if (audioFormat == kFloat && bitsPerSample == 32) {
      (stereo ? addFrames<Float32, true> : addFrames<Float32, false>)(first, step, count, leftGain, rightGain,
                                                                      volume, left, right);
    }
  }
};

MixPlan::MixPlan() = default;
MixPlan::MixPlan(MixPlan&&) noexcept = default;
MixPlan& MixPlan::operator=(MixPlan&&) noexcept = default;
MixPlan::~MixPlan() = default;

std::size_t MixPlan::trackCount() const {
  return tracks_.size();
}

MixPlan MixPlan::load(const std::vector<TrackData>& tracks) {
  MixPlan plan;
  for (const TrackData& data : tracks) {
    if (data.isMuted || !(data.volume > 0.0)) continue;
    const std::string& path = data.audioFilePath;
    if (!isFile(path)) {
      print("Mixer: File not found: " + path);
      continue;
    }
    auto file = std::make_shared<const MappedFile>(path);
    const auto bytes = file->bytes();

    Track track;
    track.volume = data.volume;
    track.pan = data.pan;
    int sampleRate = 0;
    std::optional<detail::DecodedSound> decoded;
    // Anything that is not RIFF may still be a file the engine plays (MP3, Ogg, FLAC ...).
    if (!le::hasTag(bytes, 0, "RIFF")) decoded = detail::decodeSound(bytes);
    if (decoded) {
      print("Mixer: Decoded " + path + " (Channels=" + std::to_string(decoded->channels) +
            ", Rate=" + std::to_string(decoded->sampleRate) + ")");
      auto samples = std::make_shared<const std::vector<float>>(std::move(decoded->samples));
      track.data = {reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * sizeof(float)};
      track.owner = std::move(samples);
      track.channels = decoded->channels;
      track.bitsPerSample = 32;
      track.audioFormat = kFloat;
      sampleRate = decoded->sampleRate;
      static_assert(std::endian::native == std::endian::little, "decoded floats are read as little-endian");
    } else {
      const auto header = detail::parseWavHeader(bytes);
      if (!header) {
        print("Mixer: Failed to parse WAV header for " + path);
        continue;
      }
      if (header->audioFormat != kPcm && header->audioFormat != kFloat) {
        print("Mixer: Unsupported format " + std::to_string(header->audioFormat) + " for " + path);
        continue;
      }
      sampleRate = header->sampleRate;
      const auto offset = static_cast<std::size_t>(header->dataOffset);
      le::requireRange(bytes, offset, header->dataSize);
      track.data = bytes.subspan(offset, header->dataSize);
      track.owner = std::move(file);
      track.channels = header->numChannels;
      track.bitsPerSample = header->bitsPerSample;
      track.audioFormat = header->audioFormat;
    }
    plan.sampleRate_ = sampleRate;
    const std::int64_t bytesPerFrame = static_cast<std::int64_t>(track.bitsPerSample / 8) * track.channels;
    if (bytesPerFrame == 0) throw std::domain_error("IntegerDivisionByZeroException");
    track.frames = static_cast<std::int64_t>(track.data.size()) / bytesPerFrame;
    if (data.latencyCorrection >= 1) {
      track.startFrame = static_cast<std::int64_t>(std::round(data.latencyCorrection / 1000.0 * sampleRate));
    }
    plan.frameCount_ = std::max(plan.frameCount_, std::max<std::int64_t>(0, track.frames - track.startFrame));
    plan.tracks_.push_back(std::move(track));
  }
  if (plan.tracks_.empty()) {
    plan.sampleRate_ = 44100;
    plan.frameCount_ = 0;
  } else {
    print("Mixer: Mixing " + std::to_string(plan.tracks_.size()) +
          " tracks. Max Frames: " + std::to_string(plan.frameCount_) + ".");
  }
  return plan;
}

void MixPlan::render(std::int64_t begin, std::int64_t end, std::int16_t* left, std::int16_t* right,
                     std::size_t stride) const {
  std::vector<float> sumLeft(kBlockFrames);
  std::vector<float> sumRight(kBlockFrames);
  for (std::int64_t block = begin; block < end; block += kBlockFrames) {
    const std::int64_t blockEnd = std::min(end, block + kBlockFrames);
    const auto count = static_cast<std::size_t>(blockEnd - block);
    std::fill_n(sumLeft.begin(), count, 0.0f);
    std::fill_n(sumRight.begin(), count, 0.0f);
    for (const Track& track : tracks_) track.addTo(block, blockEnd, sumLeft.data(), sumRight.data());
    const std::size_t at = static_cast<std::size_t>(block - begin) * stride;
    for (std::size_t i = 0; i < count; ++i) {
      left[at + i * stride] = toPcm16(sumLeft[i]);
      right[at + i * stride] = toPcm16(sumRight[i]);
    }
  }
}

void MixPlan::renderAll(std::int16_t* left, std::int16_t* right, std::size_t stride, int threads) const {
  constexpr std::int64_t kChunk = 1 << 16;
  std::atomic<std::int64_t> next{0};
  auto work = [&] {
    for (std::int64_t begin; (begin = next.fetch_add(kChunk)) < frameCount_;) {
      const auto at = static_cast<std::size_t>(begin) * stride;
      render(begin, std::min(frameCount_, begin + kChunk), left + at, right + at, stride);
    }
  };
  std::vector<std::jthread> helpers;
  for (int i = 1; i < threads && i * kChunk < frameCount_; ++i) helpers.emplace_back(work);
  work();
}

}  // namespace ostinel::dsp
