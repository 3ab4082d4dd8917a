#pragma once

#include <cstdint>

namespace ostinel::dsp {

// What a file holds before it is brought to the mix rate, as the readers report it.
struct FileFormat {
  bool isWav = false;
  int audioFormat = 0;  // the WAV format code (an extensible file's sub-format); 0 for other files
  int channels = 0;
  std::int64_t sampleRate = 0;
  int bitsPerSample = 0;  // 0 where the file does not say (compressed files)
  bool operator==(const FileFormat&) const = default;
};

}  // namespace ostinel::dsp
