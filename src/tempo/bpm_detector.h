#pragma once

#include <QString>
#include <stdexcept>

#include "dsp/truncated_chunk_error.h"

namespace ostinel::tempo {

// The file could not be read at all.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Estimates the tempo of a recording from its loudness pattern: the first 20 seconds of its
// first channel. WAV files are read directly; MP3 files are first converted by the "ffmpeg"
// program. Keeps no state; every step is reported on the console.
class BpmDetector {
 public:
  // Beats per minute, or 120.0 for every file it cannot use (missing, unconvertible, not a
  // usable WAV, silent, no clear beat). Blocks until done, ffmpeg included: run it on a worker
  // thread. Throws FileReadError when the file cannot be read, and dsp::TruncatedChunkError
  // when its "fmt " chunk is cut off by the end of the file.
  static double analyzeAudioFile(const QString& path);
};

}  // namespace ostinel::tempo
