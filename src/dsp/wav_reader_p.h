#pragma once

// The chunk walk over a WAV file that every reader of audio files starts with, and the
// offline mixer's and the latency measurement's view of it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/byte_source.h"
#include "dsp/file_format.h"

namespace ostinel::dsp::detail {

struct WavHeader {
  int audioFormat = 1;  // 1 integer PCM, 3 float; an extensible file's sub-format code
  int numChannels = 1;
  std::int64_t sampleRate = 44100;  // the field is unsigned 32-bit: it never turns negative here
  int bitsPerSample = 16;
  std::int64_t dataOffset = 0;  // first sample byte, from the start of the file
  std::uint32_t dataSize = 0;   // as the data chunk declares it
  bool operator==(const WavHeader&) const = default;
};

// Where the walk over the chunks ended. Never throws for what the bytes hold; an I/O error
// of the source is thrown as it comes.
struct WavScan {
  enum class Result { found, notRiff, notWave, parseError, noData };
  Result result = Result::notRiff;
  WavHeader header;            // the values met (the defaults where no "fmt " chunk came first)
  bool fmtBeforeData = false;  // a "fmt " chunk came before the data chunk
  std::string error;           // parseError: the range error's text
};
WavScan scanWav(const ByteSource& bytes);

// Why a walk that did not end in `found` gives no usable file ("Invalid RIFF header" ...).
std::string scanProblem(const WavScan& scan);
FileFormat fileFormatOf(const WavHeader& header);
// "Mixer: Parsed Header: Format=1, Channels=2, Rate=44100, Bits=16".
std::string parsedHeaderLine(const FileFormat& format);

// Walks the chunks of a whole file's bytes. Never throws and never reads out of bounds;
// everything it reports goes to the console ("Mixer: ..."). None when the file is unusable.
std::optional<WavHeader> parseWavHeader(std::span<const std::uint8_t> bytes);

// A copy of the data chunk's bytes. Throws std::out_of_range when the declared size runs
// past the end of the file.
std::vector<std::uint8_t> extractPcmData(std::span<const std::uint8_t> bytes, const WavHeader& header);

}  // namespace ostinel::dsp::detail
