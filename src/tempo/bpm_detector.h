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

// Estimates the tempo of a recording from its onsets (kicks and snares above all): the first 20 seconds of its
// first channel. Files are read as playback reads them: a 16-bit WAV at the mix rate byte
// for byte, any other file the engine plays (other WAV formats and rates, MP3, FLAC, Ogg,
// Opus) decoded and brought to the mix rate. Keeps no state; every step is reported on the
// console.
class BpmDetector {
 public:
  // Beats per minute, or 120.0 for a missing file and for a signal that shows no beat
  // (silent, too short). Blocks until done: run it on a worker thread. Throws FileReadError
  // when the file cannot be read, and dsp::AudioFileError with the reader's text when the file
  // is no audio the program can use (dsp::TruncatedChunkError when a chunk that must be read
  // whole is cut off by the end of the file).
  static double analyzeAudioFile(const QString& path);
};

}  // namespace ostinel::tempo
