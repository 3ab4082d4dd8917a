#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "dsp/file_format.h"

namespace ostinel::dsp {

// Why a file cannot be used as audio. Playback, the mixdown and the tempo detector read
// files through one reader, so they refuse the same files with the same text; only what
// each does with a refusal differs.
class AudioFileError : public std::runtime_error {
 public:
  enum class Kind {
    notAudio,     // no audio file of a kind the program reads (the mixdown leaves the track out)
    unsupported,  // a WAV file whose sample format no decoder here reads (left out as well)
    damaged,      // a WAV file that cannot be what it claims to be (the mixdown ends)
    unreadable,   // the file system refused to give its bytes (the mixdown ends)
  };

  AudioFileError(Kind kind, const std::string& what, std::optional<FileFormat> header = std::nullopt)
      : std::runtime_error(what), kind_(kind), header_(header) {}

  Kind kind() const { return kind_; }
  // The header's values when the walk over the chunks got as far as their end.
  const std::optional<FileFormat>& header() const { return header_; }

 private:
  Kind kind_;
  std::optional<FileFormat> header_;
};

}  // namespace ostinel::dsp
