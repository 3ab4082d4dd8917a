#include <exception>
#include <string>

#include "base/console.h"
#include "dsp/little_endian.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp::detail {
namespace {

constexpr int kExtensibleFormat = 0xFFFE;

void print(const std::string& line) {
  console::printLine(line);
}

}  // namespace

std::optional<WavHeader> parseWavHeader(std::span<const std::uint8_t> bytes) {
  try {
    le::requireRange(bytes, 0, 4);
    if (!le::hasTag(bytes, 0, "RIFF")) {
      print("Mixer: Invalid RIFF header");
      return std::nullopt;
    }
    le::requireRange(bytes, 8, 4);
    if (!le::hasTag(bytes, 8, "WAVE")) {
      print("Mixer: Invalid WAVE header");
      return std::nullopt;
    }

    WavHeader header;
    bool dataFound = false;
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::int64_t p = 12;
    while (p < length - 8) {
      const auto at = static_cast<std::size_t>(p);
      const std::uint32_t size = le::u32(bytes, at + 4);
      if (le::hasTag(bytes, at, "fmt ")) {
        header.audioFormat = le::u16(bytes, at + 8);
        header.numChannels = le::u16(bytes, at + 10);
        header.sampleRate = static_cast<int>(le::u32(bytes, at + 12));
        header.bitsPerSample = le::u16(bytes, at + 22);
        if (header.audioFormat == kExtensibleFormat && size >= 40) {
          header.audioFormat = le::u16(bytes, at + 32);  // the sub-format GUID starts with the code
        }
      } else if (le::hasTag(bytes, at, "data")) {
        header.dataOffset = p + 8;
        header.dataSize = size;
        dataFound = true;
        break;
      }
      p += 8 + static_cast<std::int64_t>(size) + (size % 2);  // chunks are padded to even length
    }

    print("Mixer: Parsed Header: Format=" + std::to_string(header.audioFormat) +
          ", Channels=" + std::to_string(header.numChannels) +
          ", Rate=" + std::to_string(header.sampleRate) +
          ", Bits=" + std::to_string(header.bitsPerSample));
    if (!dataFound) {
      print("Mixer: DATA chunk not found");
      return std::nullopt;
    }
    return header;
  } catch (const std::exception& e) {
    print(std::string("Wav parse error: ") + e.what());
    return std::nullopt;
  }
}

std::vector<std::uint8_t> extractPcmData(std::span<const std::uint8_t> bytes, const WavHeader& header) {
  if (header.dataOffset < 0) throw std::out_of_range("RangeError: negative data offset");
  const auto offset = static_cast<std::size_t>(header.dataOffset);
  le::requireRange(bytes, offset, header.dataSize);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + header.dataSize)};
}

}  // namespace ostinel::dsp::detail
