/*
 * Checks the WAV side of the audio code: the 44-byte canonical header written for mixdowns and
 * clicks, and the reader that finds the format and data chunks. Each canonical header is read back
 * with the little-endian helpers, and one goes through the reader as well. A table of hand-built
 * files, made with the byte builder, fixes the header each one must yield and the exact console
 * lines the reader prints, errors included. A last test copies the sample bytes out of a parsed
 * file and checks that a data size running past the end throws.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsp/little_endian.h"
#include "dsp/wav_format.h"
#include "dsp/wav_reader_p.h"
#include "support/test_support.h"
#include "support/wav_bytes.h"

namespace ostinel::dsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using detail::WavHeader;
using testing::WavBytes;

// 4000 bytes at 2 channels of 16 bits is 1000 frames; RIFF size is 4000 + 36, byte rate 44100 × 2
// × 2 = 176400, block align 2 × 2 = 4.
TEST(CanonicalHeader, MixdownHeaderForAThousandStereoFrames) {
  const auto h = canonicalWavHeader(4000, 44100, 2);
  const std::span<const std::uint8_t> b(h);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(le::u32(b, 4), 4036u);
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le::u32(b, 16), 16u);
  EXPECT_EQ(le::u16(b, 20), 1);
  EXPECT_EQ(le::u16(b, 22), 2);
  EXPECT_EQ(le::u32(b, 24), 44100u);
  EXPECT_EQ(le::u32(b, 28), 176400u);
  EXPECT_EQ(le::u16(b, 32), 4);
  EXPECT_EQ(le::u16(b, 34), 16);
  EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
  EXPECT_EQ(le::u32(b, 40), 4000u);
}

// The capture keeps the reader's console line out of the test output; the header fields are
// format, channels, rate, bits, data offset, data size.
TEST(CanonicalHeader, MonoClickHeaderAndTheReaderAgree) {
  const auto h = canonicalWavHeader(8820, 44100, 1);
  Bytes file(h.begin(), h.end());
  file.resize(file.size() + 8820);
  testing::ConsoleCapture console;
  const auto header = detail::parseWavHeader(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (WavHeader{1, 1, 44100, 16, 44, 8820}));
  EXPECT_EQ(le::u32(file, 4), 8856u);
  EXPECT_EQ(le::u32(file, 28), 88200u);
}

// An empty `expected` means the reader must refuse the file.
struct ReaderCase {
  const char* name;
  Bytes file;
  std::optional<WavHeader> expected;
  std::vector<std::string> lines;  // exact lines; a line ending in '*' matches by prefix
};

// Offsets come from chunk sizes: RIFF and WAVE take 12 bytes, a 16-byte fmt with its 8-byte header
// 24, so a bare data chunk starts at 12 + 24 + 8 = 44.
std::vector<ReaderCase> readerCases() {
  const std::string parsed16Stereo = "Mixer: Parsed Header: Format=1, Channels=2, Rate=44100, Bits=16";
  std::vector<ReaderCase> cases;
  cases.push_back({"canonical stereo", WavBytes().riff().fmt(1, 2, 44100, 16).data(8, 8).bytes,
                   WavHeader{1, 2, 44100, 16, 44, 8}, {parsed16Stereo}});
  // LIST adds 8 + 4 bytes, so the data starts at 56.
  cases.push_back({"LIST chunk between fmt and data",
                   WavBytes().riff().fmt(1, 2, 48000, 16).text("LIST").u32(4).text("INFO").data(4, 4).bytes,
                   WavHeader{1, 2, 48000, 16, 56, 4},
                   {"Mixer: Parsed Header: Format=1, Channels=2, Rate=48000, Bits=16"}});
  // The 3-byte chunk is followed by its pad byte, 4 bytes in all: 36 + 8 + 4 + 8 = 56.
  cases.push_back({"odd chunk with its pad byte",
                   WavBytes().riff().fmt(1, 1, 22050, 16).text("junk").u32(3).zeros(4).data(2, 2).bytes,
                   WavHeader{1, 1, 22050, 16, 56, 2},
                   {"Mixer: Parsed Header: Format=1, Channels=1, Rate=22050, Bits=16"}});
  // The reader stops at the first data chunk, so the later fmt is never read and the defaults are
  // reported, with data at 12 + 8 = 20.
  cases.push_back({"data before fmt takes the defaults",
                   WavBytes().riff().data(4, 4).fmt(1, 2, 48000, 24).bytes, WavHeader{1, 1, 44100, 16, 20, 4},
                   {"Mixer: Parsed Header: Format=1, Channels=1, Rate=44100, Bits=16"}});
  cases.push_back({"extensible float with a 40-byte fmt",
                   [] {
                     WavBytes b;
                     b.riff().text("fmt ").u32(40).u16(0xFFFE).u16(2).u32(44100).u32(352800).u16(8).u16(32);
                     // The GUID's leading code 3 is the format reported; the data then starts at
                     // 12 + 8 + 40 + 8 = 68.
                     b.u16(22).u16(32).u32(3).u16(3).zeros(14);  // cbSize, valid bits, mask, GUID
                     return b.data(8, 8).bytes;
                   }(),
                   WavHeader{3, 2, 44100, 32, 68, 8},
                   {"Mixer: Parsed Header: Format=3, Channels=2, Rate=44100, Bits=32"}});
  cases.push_back({"extensible with an 18-byte fmt keeps its code",
                   WavBytes().riff().fmt(0xFFFE, 2, 44100, 16, 18).data(4, 4).bytes,
                   WavHeader{65534, 2, 44100, 16, 46, 4},
                   {"Mixer: Parsed Header: Format=65534, Channels=2, Rate=44100, Bits=16"}});
  // The reader takes the declared size as it stands; only extraction checks it against the file.
  cases.push_back({"declared size past the end still parses",
                   WavBytes().riff().fmt(1, 2, 44100, 16).data(1000, 4).bytes, WavHeader{1, 2, 44100, 16, 44, 1000},
                   {parsed16Stereo}});
  cases.push_back({"no sample bytes: the data header sits in the last 8 bytes",
                   WavBytes().riff().fmt(1, 2, 44100, 16).data(0, 0).bytes, std::nullopt,
                   {parsed16Stereo, "Mixer: DATA chunk not found"}});
  cases.push_back({"not RIFF", WavBytes().text("RIFX").u32(0).text("WAVE").zeros(40).bytes, std::nullopt,
                   {"Mixer: Invalid RIFF header"}});
  cases.push_back({"not WAVE", WavBytes().text("RIFF").u32(0).text("AVI ").zeros(40).bytes, std::nullopt,
                   {"Mixer: Invalid WAVE header"}});
  cases.push_back({"only RIFF and a size", WavBytes().text("RIFF").u32(0).bytes, std::nullopt,
                   {"Wav parse error: *"}});
  cases.push_back({"fmt cut short by the end of the file",
                   WavBytes().riff().fmt(1, 2, 44100, 16).take(30), std::nullopt, {"Wav parse error: *"}});
  // A size far past the end ends the chunk walk with no exception: the defaults are printed, then
  // the missing data chunk.
  cases.push_back({"chunk size pointing far past the end",
                   WavBytes().riff().text("LIST").u32(0xFFFFFFF0u).zeros(64).bytes, std::nullopt,
                   {"Mixer: Parsed Header: Format=1, Channels=1, Rate=44100, Bits=16", "Mixer: DATA chunk not found"}});
  // Prefixes of a valid file: fewer than 12 bytes throw inside the reader, while exactly RIFF,
  // size and WAVE read as a file with no chunks.
  for (std::size_t n = 0; n <= 12; ++n) {
    const Bytes prefix = WavBytes().riff().fmt(1, 2, 44100, 16).take(n);
    std::vector<std::string> lines;
    if (n < 12) {
      lines = {"Wav parse error: *"};
    } else {
      lines = {"Mixer: Parsed Header: Format=1, Channels=1, Rate=44100, Bits=16", "Mixer: DATA chunk not found"};
    }
    cases.push_back({"short file", prefix, std::nullopt, lines});
  }
  return cases;
}

TEST(WavReader, EachFileEndsAsItsCaseSays) {
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.file.size()) + " bytes)");
    testing::ConsoleCapture console;
    const auto header = detail::parseWavHeader(c.file);
    EXPECT_EQ(header, c.expected);
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& want = c.lines[i];
      // A trailing '*' matches by prefix, and the line must carry text after it, so an empty error
      // message fails.
      if (want.ends_with('*')) {
        EXPECT_TRUE(lines[i].starts_with(want.substr(0, want.size() - 1))) << lines[i];
        EXPECT_GT(lines[i].size(), want.size()) << "the error's text follows";
      } else {
        EXPECT_EQ(lines[i], want);
      }
    }
  }
}

TEST(WavReader, ExtractCopiesTheDataOrThrowsWhenItRunsPastTheEnd) {
  WavBytes b;
  b.riff().fmt(1, 1, 44100, 16).text("data").u32(4).u16(0x1234).u16(0xBEEF);
  testing::ConsoleCapture console;
  const auto header = detail::parseWavHeader(b.bytes);
  ASSERT_TRUE(header);
  // The samples come back byte for byte in file order, each u16 written low byte first.
  EXPECT_EQ(detail::extractPcmData(b.bytes, *header), (Bytes{0x34, 0x12, 0xEF, 0xBE}));

  WavHeader tooLong = *header;
  tooLong.dataSize = 5;
  EXPECT_THROW(detail::extractPcmData(b.bytes, tooLong), std::out_of_range);
  // With offset 44, this size makes a sum past 2^32 and must still be refused.
  tooLong.dataSize = 0xFFFFFFFFu;
  EXPECT_THROW(detail::extractPcmData(b.bytes, tooLong), std::out_of_range);
}

}  // namespace
}  // namespace ostinel::dsp
