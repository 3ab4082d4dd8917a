/*
 * Walks a WAV file's chunks through Fields, a reader whose every header read is checked against
 * the source's length. scanWav checks the RIFF and WAVE tags, then steps from chunk to chunk from
 * offset 12. It records any "fmt " values and stops at the first data chunk, and a read past the
 * end becomes parseError rather than an exception. parseWavHeader runs that walk over in-memory
 * bytes and reports it on the console through scanProblem and parsedHeaderLine, and extractPcmData
 * then copies the samples the header points to.
 */
#include <exception>
#include <string>

#include "base/console.h"
#include "dsp/little_endian.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp::detail {
namespace {

constexpr int kExtensibleFormat = 0xFFFE;

// Little-endian fields of the header, read where they lie; a field past the end of the
// source throws the range error that names it.
class Fields {
 public:
  explicit Fields(const ByteSource& bytes) : bytes_(bytes) {}

  std::uint16_t u16(std::uint64_t offset) const {
    std::uint8_t b[2];
    read(offset, b, 2);
    return le::u16(b, 0);
  }
  std::uint32_t u32(std::uint64_t offset) const {
    std::uint8_t b[4];
    read(offset, b, 4);
    return le::u32(b, 0);
  }
  bool hasTag(std::uint64_t offset, const char (&tag)[5]) const {
    std::uint8_t b[4];
    read(offset, b, 4);
    return le::hasTag(b, 0, tag);
  }

 private:
  void read(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    const std::uint64_t length = bytes_.size();
    // offset > length is tested first so that length − offset cannot wrap; a source that delivers
    // fewer bytes than asked is reported as the same range error.
    if (offset > length || size > length - offset || bytes_.readAt(offset, out, size) < size) {
      le::throwRangeError(offset, size, length);
    }
  }
  const ByteSource& bytes_;
};

void print(const std::string& line) {
  console::printLine(line);
}

}  // namespace

WavScan scanWav(const ByteSource& bytes) {
  WavScan scan;
  const Fields fields(bytes);
  try {
    if (!fields.hasTag(0, "RIFF")) {
      scan.result = WavScan::Result::notRiff;
      return scan;
    }
    if (!fields.hasTag(8, "WAVE")) {
      scan.result = WavScan::Result::notWave;
      return scan;
    }
    WavHeader& header = scan.header;
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::int64_t p = 12;
    scan.result = WavScan::Result::noData;
    // Signed positions keep length − 8 from wrapping for short files; the walk stops with 8 or
    // fewer bytes left, leaving the result at noData.
    while (p < length - 8) {
      const auto at = static_cast<std::uint64_t>(p);
      const std::uint32_t size = fields.u32(at + 4);
      if (fields.hasTag(at, "fmt ")) {
        header.audioFormat = fields.u16(at + 8);
        header.numChannels = fields.u16(at + 10);
        header.sampleRate = fields.u32(at + 12);
        // Read at fixed offsets whatever size the chunk declares; a field past the end of the file
        // turns the scan into parseError.
        header.bitsPerSample = fields.u16(at + 22);
        if (header.audioFormat == kExtensibleFormat && size >= 40) {
          header.audioFormat = fields.u16(at + 32);  // the sub-format GUID starts with the code
        }
        // The loop breaks at the data chunk, so any "fmt " seen here came before it.
        scan.fmtBeforeData = true;
      } else if (fields.hasTag(at, "data")) {
        // The declared size is not checked against the file here; extractPcmData checks it before
        // copying.
        header.dataOffset = p + 8;
        header.dataSize = size;
        scan.result = WavScan::Result::found;
        break;
      }
      // For example, a 17-byte chunk at p advances p by 8 + 17 + 1 = 26.
      p += 8 + static_cast<std::int64_t>(size) + (size % 2);  // chunks are padded to even length
    }
  } catch (const std::out_of_range& e) {
    scan.result = WavScan::Result::parseError;
    scan.error = e.what();
  }
  return scan;
}

std::string scanProblem(const WavScan& scan) {
  switch (scan.result) {
    case WavScan::Result::notRiff: return "Invalid RIFF header";
    case WavScan::Result::notWave: return "Invalid WAVE header";
    case WavScan::Result::parseError: return "Wav parse error: " + scan.error;
    case WavScan::Result::noData: return "DATA chunk not found";
    case WavScan::Result::found: break;
  }
  return {};
}

FileFormat fileFormatOf(const WavHeader& header) {
  return {.isWav = true,
          .audioFormat = header.audioFormat,
          .channels = header.numChannels,
          .sampleRate = header.sampleRate,
          .bitsPerSample = header.bitsPerSample};
}

std::string parsedHeaderLine(const FileFormat& format) {
  return "Mixer: Parsed Header: Format=" + std::to_string(format.audioFormat) +
         ", Channels=" + std::to_string(format.channels) + ", Rate=" + std::to_string(format.sampleRate) +
         ", Bits=" + std::to_string(format.bitsPerSample);
}

std::optional<WavHeader> parseWavHeader(std::span<const std::uint8_t> bytes) {
  const WavScan scan = scanWav(MemoryBytes(bytes, {}));
  switch (scan.result) {
    case WavScan::Result::found: print(parsedHeaderLine(fileFormatOf(scan.header))); return scan.header;
    case WavScan::Result::noData:
      // noData also prints the header line, with the "fmt " values or the defaults.
      print(parsedHeaderLine(fileFormatOf(scan.header)));
      print("Mixer: " + scanProblem(scan));
      return std::nullopt;
    // Printed without the "Mixer: " prefix; the text starts with "Wav parse error".
    case WavScan::Result::parseError: print(scanProblem(scan)); return std::nullopt;
    default: print("Mixer: " + scanProblem(scan)); return std::nullopt;
  }
}

std::vector<std::uint8_t> extractPcmData(std::span<const std::uint8_t> bytes, const WavHeader& header) {
  // Checked before the cast to size_t, where a negative offset would become a huge one.
  if (header.dataOffset < 0) throw std::out_of_range("RangeError: negative data offset");
  const auto offset = static_cast<std::size_t>(header.dataOffset);
  le::requireRange(bytes, offset, header.dataSize);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + header.dataSize)};
}

}  // namespace ostinel::dsp::detail
