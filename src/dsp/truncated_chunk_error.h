#pragma once

#include "dsp/audio_file_error.h"

namespace ostinel::dsp {

// A file whose end cuts off a chunk that must be read whole (a "fmt " chunk). Raised rather
// than guessed at; the caller shows its text.
class TruncatedChunkError : public AudioFileError {
 public:
  explicit TruncatedChunkError(const std::string& what) : AudioFileError(Kind::notAudio, what) {}
};

}  // namespace ostinel::dsp
