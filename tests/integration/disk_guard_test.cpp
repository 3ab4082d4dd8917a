// The disk-space guard on a real take: the program's recorder writes into the application-
// support folder on the private audio server while the time display watches a disk whose
// free space the test controls. When less than half a minute is left, the take stops
// through the controller and the file on the track is a complete WAV.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QFile>
#include <cstdlib>

#include "base/preferences.h"
#include "dsp/wav_reader_p.h"
#include "integration/real_mixer.h"
#include "support/fake_free_space.h"
#include "support/manual_scheduler.h"
#include "support/test_support.h"
#include "ui/mixer_screen.h"
#include "ui/toast_p.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

TEST(DiskGuard, ARealTakeStopsWhenHalfAMinuteIsLeftAndLeavesAValidWav) {
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) GTEST_SKIP() << "needs the private audio server";
  testing::SandboxedFolders folders;
  Preferences().setBool(MixerScreen::kWelcomeSeenKey, true);
  testing::RealMixer real;
  MixerNotifier& mixer = real.mixer;
  recorder::RecorderService& recorder = real.recorder;

  // The screen's clock is the test's: the guard's next query comes when the test says.
  testing::ManualScheduler screenClock;
  testing::FakeFreeSpace disk;
  MixerScreen screen(mixer, screenClock, disk);
  screen.resize(1280, 800);
  screen.show();
  screenClock.advance(0ms);

  mixer.takes().toggleRecArm(2);
  QCoro::waitFor(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isRecording);
  QCoro::waitFor(QCoro::sleepFor(1500ms));
  disk.bytes = std::int64_t{recorder.takeBytesPerSecond()} * 29;
  screenClock.advance(10s);
  EXPECT_EQ(screen.toast()->text(), "DISK FULL - RECORDING STOPPED!");
  ASSERT_TRUE(testing::waitUntil(
      [&] { return !mixer.store().state().isRecording && mixer.store().state().tracks[2].audioFilePath; },
      10s));

  const QString path = *mixer.store().state().tracks[2].audioFilePath;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto header = dsp::detail::parseWavHeader(data);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->numChannels, 2);
  EXPECT_EQ(header->sampleRate, 44100);
  EXPECT_EQ(header->bitsPerSample, 16);
  EXPECT_EQ(header->dataOffset + header->dataSize, bytes.size()) << "the header counts every byte written";
  EXPECT_GE(header->dataSize, static_cast<std::uint32_t>(recorder.takeBytesPerSecond()))
      << "over a second of audio";
  EXPECT_TRUE(mixer.store().state().tracks[2].hasAudio()) << "the engine loads the take";
  QCoro::waitFor(real.playback.dispose());
}

}  // namespace
}  // namespace ostinel
