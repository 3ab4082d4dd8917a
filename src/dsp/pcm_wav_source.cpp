/*
 * Reads 16-bit PCM WAV sample data straight from a byte source, starting at the data chunk's
 * offset. Stereo files come out as stereo, mono as mono, and files with more channels as mono made
 * from their first channel. makePcmWavSource builds one. readSome does the reading, and read wraps
 * it so that a short file throws.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "dsp/audio_file_error.h"
#include "dsp/audio_source_p.h"

namespace ostinel::dsp::detail {
namespace {

static_assert(std::endian::native == std::endian::little, "16-bit samples are read as they lie in the file");

class PcmWavSource final : public AudioSource {
 public:
  // Frames are the data bytes divided by one frame's bytes: 4000 bytes of stereo give 1000 frames,
  // and a trailing partial frame is dropped.
  PcmWavSource(std::shared_ptr<const ByteSource> bytes, const WavHeader& header)
      : AudioSource(bytes->name(),
                    {.channels = header.numChannels == 2 ? 2 : 1,
                     .frames = static_cast<std::int64_t>(header.dataSize) / (2 * header.numChannels),
                     .sampleType = SampleType::int16},
                    fileFormatOf(header), false),
        bytes_(std::move(bytes)),
        dataOffset_(static_cast<std::uint64_t>(header.dataOffset)),
        fileChannels_(header.numChannels) {}

  void read(std::int64_t first, std::int64_t count, std::int16_t* out) const override {
    if (readSome(first, count, out) < count) {
      throw AudioFileError(AudioFileError::Kind::damaged,
                           "the file '" + name() + "' was cut short while it was being read");
    }
  }

  std::int64_t readSome(std::int64_t first, std::int64_t count, std::int16_t* out) const override {
    requireRange(first, count, SampleType::int16);
    const auto frameBytes = static_cast<std::uint64_t>(2 * fileChannels_);
    std::uint64_t at = dataOffset_ + static_cast<std::uint64_t>(first) * frameBytes;
    if (fileChannels_ <= 2) {
      // Mono and stereo frames lie in the file exactly as `out` wants them, so they are read into
      // it directly. A partial last frame is not counted.
      const std::size_t got = bytes_->readAt(at, reinterpret_cast<std::uint8_t*>(out),
                                             static_cast<std::size_t>(count) * frameBytes);
      return static_cast<std::int64_t>(got / frameBytes);
    }
    // More than two channels: the first one alone.
    constexpr std::int64_t kChunk = 4096;
    // Scratch space for at most kChunk whole frames. For example, 4096 frames of 6 channels are
    // 24576 samples, of which every sixth is kept.
    std::vector<std::int16_t> frames(static_cast<std::size_t>(std::min(count, kChunk)) * fileChannels_);
    for (std::int64_t done = 0; done < count;) {
      const std::int64_t n = std::min(count - done, kChunk);
      const std::size_t got = bytes_->readAt(at, reinterpret_cast<std::uint8_t*>(frames.data()),
                                             static_cast<std::size_t>(n) * frameBytes);
      const auto whole = static_cast<std::int64_t>(got / frameBytes);
      for (std::int64_t i = 0; i < whole; ++i)
        out[done + i] = frames[static_cast<std::size_t>(i) * fileChannels_];
      done += whole;
      // A short read means the file ends here, so the frames copied so far are returned.
      if (whole < n) return done;
      at += static_cast<std::uint64_t>(n) * frameBytes;
    }
    return count;
  }
  using AudioSource::readSome;

  // True only when the bytes come from a file on disk rather than from another kind of byte
  // source.
  bool readsFromDisk() const override { return dynamic_cast<const FileBytes*>(bytes_.get()) != nullptr; }
  using AudioSource::read;

 private:
  std::shared_ptr<const ByteSource> bytes_;
  std::uint64_t dataOffset_;
  int fileChannels_;
};

}  // namespace

AudioSourceRef makePcmWavSource(std::shared_ptr<const ByteSource> bytes, const WavHeader& header) {
  return std::make_shared<const PcmWavSource>(std::move(bytes), header);
}

}  // namespace ostinel::dsp::detail
