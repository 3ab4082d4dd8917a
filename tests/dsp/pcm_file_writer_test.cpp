/*
 * Writes known stereo sample values through PcmFileWriter into WAV and FLAC files at 16 and 24
 * bits. It then reads each file back with libsndfile and checks the format, channel count, rate
 * and every sample. Each writer gets an open descriptor and is fed in two write calls. It must be
 * finished and destroyed before the descriptor is closed and the file is read back.
 */
#include "dsp/pcm_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <vector>

namespace ostinel::dsp {
namespace {

struct ReadBack {
  int format = 0;
  int channels = 0;
  int rate = 0;
  std::vector<int> samples;  // as libsndfile gives them: the value in the top bits
};

ReadBack readBack(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
  // A file that fails to open yields a zeroed ReadBack, so the format and size checks fail instead
  // of reading through a null handle.
  if (!file) return {};
  ReadBack out{info.format, info.channels, info.samplerate,
               std::vector<int>(static_cast<std::size_t>(info.frames * info.channels))};
  sf_readf_int(file, out.samples.data(), info.frames);
  sf_close(file);
  return out;
}

// Every extreme and a ramp through zero, more than one block of the encoder.
std::vector<std::int32_t> testValues(int bits) {
  // top is the largest positive sample at this width: 32767 for 16 bits, 8388607 for 24.
  const std::int32_t top = (1 << (bits - 1)) - 1;
  std::vector<std::int32_t> values = {0, 1, -1, top, -top - 1, top - 1, -top};
  // The ramp runs from -30000 to 30000 in steps of 7, which is 8572 values. At 24 bits each is
  // scaled by 173, reaching ±5190000, still inside ±8388607.
  for (std::int32_t v = -30000; v <= 30000; v += 7) values.push_back(bits == 24 ? v * 173 : v);
  // Stereo needs whole frames: 7 extremes plus 8572 ramp values make 8579, so a 0 is appended to
  // reach 8580.
  if (values.size() % 2) values.push_back(0);
  return values;
}

TEST(PcmFileWriter, WavAndFlacOf16And24BitsReadBackBitExact) {
  QTemporaryDir dir;
  const struct {
    PcmContainer container;
    int bits;
    int format;
  } cases[] = {
      {PcmContainer::wav, 16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {PcmContainer::wav, 24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {PcmContainer::flac, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {PcmContainer::flac, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("out%1-%2").arg(static_cast<int>(c.container)).arg(c.bits));
    const int fd = ::open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<std::int32_t> values = testValues(c.bits);
    {
      PcmFileWriter writer(fd, c.container, c.bits, 48000);
      // In two calls, as an export writes block by block.
      const std::size_t half = values.size() / 4 * 2;
      // half is rounded down to a multiple of two, so both calls hold whole frames: 8580 / 4 * 2 =
      // 4290 samples, or 2145 frames each.
      if (c.bits == 16) {
        // Narrowing to 16 bits keeps every value here, since the 16-bit set stays within
        // -32768..32767.
        const std::vector<std::int16_t> shorts(values.begin(), values.end());
        writer.write16(std::span(shorts).first(half));
        writer.write16(std::span(shorts).subspan(half));
      } else {
        writer.write24(std::span(values).first(half));
        writer.write24(std::span(values).subspan(half));
      }
      // Called while the writer is alive and before the descriptor is closed, so everything it
      // still holds reaches the file before it is read.
      writer.finish();
    }
    ::close(fd);
    const ReadBack read = readBack(path);
    EXPECT_EQ(read.format, c.format) << path.toStdString();
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.rate, 48000);
    ASSERT_EQ(read.samples.size(), values.size()) << path.toStdString();
    const int shift = 32 - c.bits;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // libsndfile puts the sample in the top bits, so an arithmetic shift by 32 - bits brings it
      // back: 16 for 16-bit files, 8 for 24-bit ones.
      ASSERT_EQ(read.samples[i] >> shift, values[i]) << path.toStdString() << " sample " << i;
    }
  }
}

}  // namespace
}  // namespace ostinel::dsp
