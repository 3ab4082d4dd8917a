#include "audio/decoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <future>
#include <stdexcept>

#include "audio_fixtures.h"
#include "dsp/audio_source.h"

namespace ostinel::audio {
namespace {

using testing::wav16;
using testing::wavFloat;

TEST(Decoder, SixteenBitSourcesStaySixteenBitAndFloatSourcesBecomeFloat) {
  const auto mono = decodeMemory(wav16({100, -200, 300}, 44100, 1), "mono", 44100);
  ASSERT_TRUE(mono->isInt16());
  EXPECT_EQ(mono->channels(), 1);
  EXPECT_EQ(mono->frames(), 3u);
  EXPECT_EQ(mono->int16Samples()[1], -200);
  EXPECT_EQ(mono->sampleBytes(), 6u);  // its PCM size, not twice it
  EXPECT_EQ(mono->name(), "mono");

  const auto stereo =
      decodeMemory(wavFloat({0.25f, -0.5f, std::nanf(""), HUGE_VALF}, 44100, 2), "float", 44100);
  ASSERT_FALSE(stereo->isInt16());
  EXPECT_EQ(stereo->channels(), 2);
  EXPECT_EQ(stereo->frames(), 2u);
  EXPECT_FLOAT_EQ(stereo->floatSamples()[1], -0.5f);
  EXPECT_EQ(stereo->floatSamples()[2], 0.0f);  // NaN and infinity become silence
  EXPECT_EQ(stereo->floatSamples()[3], 0.0f);
}

TEST(Decoder, AnotherRateIsResampledOnceAtLoadKeepingLengthAndPitch) {
  std::vector<std::int16_t> tone(22050);  // one second of 441 Hz at 22050 Hz
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(
        std::lround(16000 * std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 22050)));
  }
  const auto sound = decodeMemory(wav16(tone, 22050, 1), "tone", 44100);
  ASSERT_TRUE(sound->isInt16());
  EXPECT_EQ(sound->sampleRate(), 44100);
  EXPECT_NEAR(static_cast<double>(sound->frames()), 44100.0, 2.0);
  // Still 441 Hz: 100 frames a period at the new rate; check one period in the middle.
  const std::int16_t* s = sound->int16Samples();
  for (std::size_t i = 20000; i < 20100; ++i) {
    const double expected = 16000 * std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 44100);
    EXPECT_NEAR(s[i], expected, 60.0) << i;
  }
}

TEST(Decoder, MoreThanTwoChannelsPlayTheirFirstOnBothSidesAsTheMixdownDoes) {
  const auto sound = decodeMemory(wav16({1, 2, 3, 4, 5, 6}, 44100, 3), "three", 44100);
  ASSERT_EQ(sound->channels(), 1);
  EXPECT_EQ(std::vector<std::int16_t>(sound->int16Samples(), sound->int16Samples() + 2),
            (std::vector<std::int16_t>{1, 4}));
}

TEST(Decoder, AFileIsDecodedOnceForEveryoneWhileItsSoundIsHeld) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/take.wav";
  testing::writeFile(path, wavFloat(std::vector<float>(20000, 0.25f), 48000, 2));
  const std::string name = path.toStdString();
  // Tracks that name the same file load together (a project load starts them all at once).
  std::vector<std::future<SoundRef>> loads;
  for (int i = 0; i < 8; ++i)
    loads.push_back(std::async(std::launch::async, [&] { return decodeFile(name, 44100); }));
  const SoundRef first = decodeFile(name, 44100);
  for (auto& load : loads) EXPECT_EQ(load.get(), first);
  // The mixdown's reader shares the decode playback holds.
  EXPECT_EQ(dsp::openAudioFile(name)->floatInMemory().data(), first->floatSamples());
  // The same path with other contents is another file.
  testing::writeFile(path, wavFloat(std::vector<float>(20002, 0.5f), 48000, 2));
  const SoundRef changed = decodeFile(name, 44100);
  EXPECT_NE(changed, first);
  EXPECT_NEAR(changed->floatSamples()[1000], 0.5f, 1e-3);
}

TEST(Decoder, FlacFromDiskDecodesToTheSameSamples) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/take.flac").toStdString();
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  const short frames[] = {1000, -1000, 2000, -2000, 3000, -3000};
  sf_writef_short(out, frames, 3);
  sf_close(out);

  const auto sound = decodeFile(path, 44100);
  ASSERT_TRUE(sound->isInt16());
  EXPECT_EQ(std::vector<std::int16_t>(sound->int16Samples(), sound->int16Samples() + 6),
            std::vector<std::int16_t>(std::begin(frames), std::end(frames)));
}

TEST(Decoder, UnusableInputIsRefusedWithAReason) {
  QTemporaryDir dir;
  auto header = wav16({1, 2, 3, 4}, 44100, 1);
  auto huge = header;
  dsp::le::putU32(&huge[40], 0xFFFFFFF0u);  // declares 4 GB of samples
  auto zeroRate = header;
  dsp::le::putU32(&zeroRate[24], 0);
  auto crawlingRate = header;  // would grow 44100-fold when resampled
  dsp::le::putU32(&crawlingRate[24], 1);
  const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  const std::vector<std::uint8_t> cutInHeader(header.begin(), header.begin() + 30);
  const std::vector<std::uint8_t> cutInData(header.begin(), header.end() - 2);
  const std::vector<std::uint8_t> noFrames = wav16({}, 44100, 1);

  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{{"empty", {}},
                                                                      {"text", text},
                                                                      {"cut in the header", cutInHeader},
                                                                      {"cut in the data", cutInData},
                                                                      {"declares 4 GB", huge},
                                                                      {"no frames", noFrames},
                                                                      {"zero rate", zeroRate},
                                                                      {"1 Hz", crawlingRate}}) {
    EXPECT_THROW(decodeMemory(bytes, name, 44100), std::runtime_error) << name;
    const QString path = dir.path() + "/" + QString::fromStdString(name) + ".wav";
    testing::writeFile(path, bytes);
    EXPECT_THROW(decodeFile(path.toStdString(), 44100), std::runtime_error) << name;
  }
  EXPECT_THROW(decodeFile((dir.path() + "/missing.wav").toStdString(), 44100), std::runtime_error);
  // Two frames at a very high rate resample to nothing at all.
  EXPECT_THROW(decodeMemory(wav16({1, 2}, 700000, 1), "short", 44100), std::runtime_error);
  // Chunks before the data are walked, a pad byte included; the whole data is there.
  auto withList = wav16({1, 2, 3, 4}, 44100, 1);
  const std::vector<std::uint8_t> list{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  withList.insert(withList.begin() + 36, list.begin(), list.end());
  EXPECT_EQ(decodeMemory(withList, "list", 44100)->frames(), 4u);
}

// A FIFO held the reader forever (opening it waits for a writer) and a link to /dev/zero
// never ends: only a regular file is read, and the others are refused at once.
TEST(Decoder, SpecialFilesAreRefusedAtOnceAsNotRegular) {
  QTemporaryDir dir;
  const std::string fifo = (dir.path() + "/pipe.wav").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = (dir.path() + "/zero.wav").toStdString();
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero}) {
    auto opening = std::async(std::launch::async, [&] { return decodeFile(path, 44100); });
    if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      ADD_FAILURE() << path << " holds the reader";
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
    }
    try {
      opening.get();
      ADD_FAILURE() << path << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ostinel::audio
