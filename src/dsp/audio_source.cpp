/*
 * Opens audio files as AudioSource objects and shares them through two process-wide caches keyed
 * by FileKey. openBytes rejects paths that are missing or are not regular files, reads the bytes
 * and builds the key. openSource then walks the WAV header, reads 16-bit PCM at the mix rate
 * directly and hands everything else to the decoder; when neither applies it throws AudioFileError
 * with the reason. The base class's read methods only check the request, and the sources that
 * override them do the reading.
 */
#include "dsp/audio_source.h"

#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "dsp/audio_file_error.h"
#include "dsp/audio_source_p.h"
#include "dsp/shared_cache.h"
#include "dsp/truncated_chunk_error.h"

namespace ostinel::dsp {
namespace {

using Kind = AudioFileError::Kind;

// A file's identity for the cache: another file, or the same file changed, is another key.
struct FileKey {
  // Canonical path, size and stamp tell files and their edits apart. mixRate is part of the key
  // because one file at two rates decodes to two different sources.
  std::string canonicalPath;
  std::uint64_t size = 0;
  FileBytes::Stamp stamp;
  int mixRate = 0;
  auto operator<=>(const FileKey&) const = default;
};

SharedCache<FileKey, AudioSource>& openFiles() {
  static SharedCache<FileKey, AudioSource> cache;
  return cache;
}

// Sources for one pass, kept apart: a stream must never reach playback, which seeks.
SharedCache<FileKey, AudioSource>& passFiles() {
  static SharedCache<FileKey, AudioSource> cache;
  return cache;
}

struct Opened {
  std::shared_ptr<const FileBytes> bytes;
  FileKey key;
};

Opened openBytes(const std::string& path, int mixRate) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // status() is given an error code, so it does not throw. Any failure leaves an unknown status,
  // which exists() also reports as false, so that case too reads as not found.
  if (!std::filesystem::exists(status)) throw AudioFileError(Kind::unreadable, "file not found");
  // A FIFO, a device or a socket never ends or never answers; the open checks again.
  if (!std::filesystem::is_regular_file(status)) throw AudioFileError(Kind::unreadable, "not a regular file");
  auto bytes = std::make_shared<const FileBytes>(path);
  std::string canonical = std::filesystem::weakly_canonical(path, error).string();
  // With no canonical form, the path as given becomes the key, so two spellings of one file may
  // then open twice.
  if (error) canonical = path;
  FileKey key{canonical, bytes->size(), bytes->stamp(), mixRate};
  return {std::move(bytes), std::move(key)};
}

}  // namespace

void AudioSource::read(std::int64_t first, std::int64_t count, std::int16_t*) const {
  requireRange(first, count, SampleType::int16);
}

void AudioSource::read(std::int64_t first, std::int64_t count, float*) const {
  requireRange(first, count, SampleType::float32);
}

std::int64_t AudioSource::readSome(std::int64_t first, std::int64_t count, std::int16_t* out) const {
  read(first, count, out);
  return count;
}

std::int64_t AudioSource::readSome(std::int64_t first, std::int64_t count, float* out) const {
  read(first, count, out);
  return count;
}

void AudioSource::requireRange(std::int64_t first, std::int64_t count, SampleType type) const {
  if (type != format_.sampleType) throw std::logic_error("read into a buffer of the wrong sample type");
  // Written as count > frames - first so that no sum can overflow: with 100 frames, first 90 and
  // count 20, 20 exceeds 10 and the read is refused.
  if (first < 0 || count < 0 || first > format_.frames || count > format_.frames - first) {
    throw std::logic_error("read past the frames of " + name_);
  }
}

namespace detail {

AudioSourceRef openSource(std::shared_ptr<const ByteSource> bytes, int mixRate, bool streamLarge) {
  const WavScan scan = scanWav(*bytes);
  if (scan.result == WavScan::Result::notRiff) {
    // Not a WAV file; it may still be one the decoder knows (MP3, FLAC, Ogg, Opus ...).
    if (AudioSourceRef decoded = decodeSource(bytes, mixRate, std::nullopt, streamLarge)) return decoded;
    throw AudioFileError(Kind::notAudio, scanProblem(scan));
  }
  if (scan.result == WavScan::Result::parseError) throw TruncatedChunkError(scanProblem(scan));
  const WavHeader& h = scan.header;
  const FileFormat format = fileFormatOf(h);
  const auto refuse = [&](Kind kind, const std::string& why) { throw AudioFileError(kind, why, format); };
  // noData means the chunk walk reached its end, so the header's values go with the error; other
  // results carry none.
  if (scan.result != WavScan::Result::found) {
    const bool walked = scan.result == WavScan::Result::noData;
    throw AudioFileError(Kind::notAudio, scanProblem(scan), walked ? std::optional(format) : std::nullopt);
  }
  // Defaults standing in for a "fmt " chunk that comes later would make any file playable as
  // something it is not.
  if (!scan.fmtBeforeData) refuse(Kind::notAudio, "the data chunk comes before the \"fmt \" chunk");
  const bool plain = h.audioFormat == 1 || h.audioFormat == 3;
  // Bytes per frame: 16 bits in 2 channels give 4, while fewer than 8 bits, or no channels, give
  // 0.
  const std::int64_t frameBytes = static_cast<std::int64_t>(h.bitsPerSample / 8) * h.numChannels;
  if (plain && frameBytes == 0) {
    refuse(Kind::damaged, "a frame of " + std::to_string(h.numChannels) + " channels of " +
                              std::to_string(h.bitsPerSample) + " bits has no bytes");
  }
  // Bytes from the data chunk's start to the file's end: in a 1,000-byte file whose data starts at
  // 44, 956 follow, so a declared size of 1,000 is refused.
  const std::uint64_t follow = bytes->size() - static_cast<std::uint64_t>(h.dataOffset);
  if (h.dataSize > follow) {
    refuse(Kind::damaged, "the file is cut short: its data chunk declares " + std::to_string(h.dataSize) +
                              " bytes, " + std::to_string(follow) + " follow");
  }
  if (h.sampleRate < kMinSampleRate || h.sampleRate > kMaxSampleRate) {
    refuse(Kind::notAudio, "unsupported sample rate " + std::to_string(h.sampleRate));
  }
  if (plain && h.dataSize / frameBytes == 0) refuse(Kind::notAudio, "no audio frames in the file");
  // Only 16-bit integer PCM already at the mix rate is read as it stands; every other format is
  // tried by the decoder.
  if (h.audioFormat == 1 && h.bitsPerSample == 16 && h.sampleRate == mixRate) {
    return makePcmWavSource(std::move(bytes), h);
  }
  if (AudioSourceRef decoded = decodeSource(bytes, mixRate, format, streamLarge)) return decoded;
  refuse(Kind::unsupported, "Unsupported format " + std::to_string(h.audioFormat) +
                                (plain ? " of " + std::to_string(h.bitsPerSample) + " bits" : ""));
  return nullptr;
}

}  // namespace detail

AudioSourceRef openAudioFile(const std::string& path, int mixRate) {
  const Opened opened = openBytes(path, mixRate);
  return openFiles().get(opened.key, [&] { return detail::openSource(opened.bytes, mixRate); });
}

AudioSourceRef openAudioFileForPass(const std::string& path, int mixRate) {
  const Opened opened = openBytes(path, mixRate);
  // A source already held in openFiles is shared. A new one goes into passFiles only, so a
  // streamed source never reaches playback.
  if (AudioSourceRef held = openFiles().find(opened.key)) return held;
  return passFiles().get(opened.key, [&] { return detail::openSource(opened.bytes, mixRate, true); });
}

AudioSourceRef openAudioFileToPlay(const std::string& path, const std::string& cacheFolder,
                                   const std::function<void(double)>& progress, int mixRate) {
  const Opened opened = openBytes(path, mixRate);
  return openFiles().get(opened.key, [&] {
    AudioSourceRef source = detail::openSource(opened.bytes, mixRate, true);
    // A few seconds decoded cost less in memory than a file; they stay there.
    constexpr std::size_t kKeepInMemory = 1u << 20;
    const std::size_t inMemory = source->int16InMemory().size_bytes() + source->floatInMemory().size_bytes();
    // 1 MiB of stereo 16-bit samples is 262,144 frames, about 5.9 seconds at 44,100 Hz. Larger
    // decodes, and streamed ones with nothing in memory, are copied into a cache file.
    if (source->readsFromDisk() || (inMemory > 0 && inMemory <= kKeepInMemory)) return source;
    return detail::writeCacheFile(*source, cacheFolder, progress);
  });
}

AudioSourceRef openAudioBytes(std::span<const std::uint8_t> bytes, const std::string& name, int mixRate) {
  return detail::openSource(std::make_shared<const MemoryBytes>(bytes, name), mixRate);
}

}  // namespace ostinel::dsp
