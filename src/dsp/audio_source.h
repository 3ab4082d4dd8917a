#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "dsp/file_format.h"

namespace ostinel::dsp {

// The rate every reader brings audio to: the engine's, the mixdown's and the tempo
// detector's.
inline constexpr int kMixRate = 44100;
// The rates a file may declare: outside these a file is broken, or would grow absurdly when
// brought to the mix rate (a 4 kB file "at 1 Hz" would become hundreds of megabytes).
inline constexpr std::int64_t kMinSampleRate = 1000;
inline constexpr std::int64_t kMaxSampleRate = 768000;

enum class SampleType { int16, float32 };  // int16: full scale is 32768

// An audio file, opened and checked, as every reader sees it: mono or stereo frames at the
// mix rate, read a range at a time. A 16-bit WAV at the mix rate is read from the file as
// it stands, a block at a time; every other file is decoded and resampled once when it is
// opened and kept in memory (or, for one pass, decoded as it is read).
class AudioSource {
 public:
  struct Format {
    int channels = 0;  // 1 or 2: a file of more channels gives its first alone
    std::int64_t frames = 0;
    SampleType sampleType = SampleType::int16;
  };

  virtual ~AudioSource() = default;
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  const Format& format() const { return format_; }
  const FileFormat& file() const { return file_; }  // what the file itself holds
  bool isDecoded() const { return decoded_; }
  const std::string& name() const { return name_; }

  // Frames [first, first + count), interleaved, into `out`, whose type must be the source's
  // sample type. Safe from several threads at once. Throws AudioFileError when the file can
  // no longer be read as it was (another program cut it short).
  virtual void read(std::int64_t first, std::int64_t count, std::int16_t* out) const;
  virtual void read(std::int64_t first, std::int64_t count, float* out) const;

  // As read(), but a file cut short since it was opened gives the frames it still holds
  // instead of throwing: answers how many of `count` were read, the rest is left untouched.
  virtual std::int64_t readSome(std::int64_t first, std::int64_t count, std::int16_t* out) const;
  virtual std::int64_t readSome(std::int64_t first, std::int64_t count, float* out) const;

  // True when the frames are read from a file on disk a range at a time, quickly and in any
  // order (a 16-bit WAV at the mix rate, or a decode cache file): playback then reads them
  // as it goes instead of holding them.
  virtual bool readsFromDisk() const { return false; }

  // Every sample, when the source holds them in memory (decoded sources); else empty.
  virtual std::span<const std::int16_t> int16InMemory() const { return {}; }
  virtual std::span<const float> floatInMemory() const { return {}; }

 protected:
  AudioSource(std::string name, Format format, FileFormat file, bool decoded)
      : name_(std::move(name)), format_(format), file_(file), decoded_(decoded) {}
  // Checks a request against the source's type and length; throws std::logic_error.
  void requireRange(std::int64_t first, std::int64_t count, SampleType type) const;

 private:
  std::string name_;
  Format format_;
  FileFormat file_;
  bool decoded_;
};

using AudioSourceRef = std::shared_ptr<const AudioSource>;

// Opens and checks the file at `path`. One file (the same canonical path, size and
// modification time) is decoded once for as long as anyone holds its source: the same file
// on two tracks, or in playback and in an export, shares one decode. Throws AudioFileError
// saying why the file cannot be used; every reader gives that text as it stands.
AudioSourceRef openAudioFile(const std::string& path, int mixRate = kMixRate);

// The same file for one pass from its start to its end, as the mixdown reads it: a decode
// that someone already holds is shared, and a file that would decode to tens of megabytes is
// instead decoded as it is read (once beforehand, to count its frames exactly), so memory
// does not grow with its length. The same file on several tracks shares one source. Reads
// should move forward (a little back is fine: several threads, several latency corrections).
AudioSourceRef openAudioFileForPass(const std::string& path, int mixRate = kMixRate);

// The same file for playback, which reads it as it plays: a 16-bit WAV at the mix rate is
// read from the file itself; any other file is decoded once into a cache file in
// `cacheFolder` (`progress` hears 0 ... 1 as it is written), which goes with the source.
// Shares with openAudioFile and openAudioFileForPass. Throws AudioFileError as they do.
AudioSourceRef openAudioFileToPlay(const std::string& path, const std::string& cacheFolder,
                                   const std::function<void(double)>& progress = {}, int mixRate = kMixRate);

// Removes the decode cache files in `cacheFolder` that an earlier run left behind and that
// no running instance holds. Only plain files named as this program names them are
// touched, and no symbolic link is followed (nor a cache folder that is one).
void removeStaleCacheFiles(const std::string& cacheFolder);
// Removes the decode cache files this run made in `cacheFolder`, at its exit. A sound that
// still reads one reads on (an open file outlives its name); another instance's files stay.
void removeOwnCacheFiles(const std::string& cacheFolder);

// The same for bytes in memory, which the caller keeps alive while the source is read.
AudioSourceRef openAudioBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                              int mixRate = kMixRate);

}  // namespace ostinel::dsp
