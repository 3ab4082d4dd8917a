#pragma once

#include <sndfile.h>

#include <memory>
#include <optional>
#include <string>

#include "dsp/byte_source.h"
#include "dsp/large_buffer_p.h"
#include "dsp/resampler_p.h"

namespace ostinel::dsp::detail {

// A file that libsndfile knows, opened through a ByteSource, so files and bytes in memory
// take one path.
class SoundFile {
 public:
  // None when libsndfile does not know the bytes.
  static std::unique_ptr<SoundFile> open(std::shared_ptr<const ByteSource> bytes);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  SNDFILE* handle() const { return file_; }
  const SF_INFO& info() const { return info_; }
  const ByteSource& bytes() const { return *bytes_; }
  std::shared_ptr<const ByteSource> sharedBytes() const { return bytes_; }

 private:
  explicit SoundFile(std::shared_ptr<const ByteSource> bytes);

  std::shared_ptr<const ByteSource> bytes_;
  sf_count_t position_ = 0;
  SF_VIRTUAL_IO io_{};
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;

  friend struct VirtualIo;
};

// Every frame of a file from its start, as mono or stereo (two channels stay two, any other
// count gives its first) at `mixRate`: decoded and resampled a piece at a time. The pieces,
// and so the result, are the same however the caller consumes them.
template <typename T>  // std::int16_t or float
class ForwardDecoder {
 public:
  ForwardDecoder(std::unique_ptr<SoundFile> file, int mixRate);

  int channels() const { return kept_; }
  // Appends the next piece to `out`; false once everything, the resampler's tail included,
  // has been given.
  bool next(LargeBuffer<T>& out);

 private:
  std::unique_ptr<SoundFile> file_;
  int channels_;
  int kept_;
  std::optional<Resampler<T>> resampler_;
  std::vector<T> chunk_;
  bool ended_ = false;
};

}  // namespace ostinel::dsp::detail
