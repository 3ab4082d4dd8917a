// An output unplugged in the middle of a take, on the private audio server: its second null
// sink is chosen for playback, then unloaded while a track plays and a take records.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QProcess>
#include <cstdlib>

#include "audio/monitor_capture.h"
#include "base/known_folders.h"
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

QString pactl(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("pactl"), args);
  process.waitForFinished(5000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The module behind the second sink, as `pactl list short modules` numbers it.
QString secondSinkModule() {
  const QString sink =
      QStringLiteral("sink_name=") + qEnvironmentVariable("OSTINEL_SECOND_SINK") + QLatin1Char(' ');
  for (const QString& line : pactl({"list", "short", "modules"}).split(QLatin1Char('\n'))) {
    if (line.contains(sink)) return line.section(QLatin1Char('\t'), 0, 0);
  }
  return {};
}

// Puts the second sink back for the tests after this one, whatever happened in it.
struct PlugBackSecondSink {
  ~PlugBackSecondSink() {
    if (!secondSinkModule().isEmpty()) return;
    pactl(QStringList{"load-module", "module-null-sink"} +
          qEnvironmentVariable("OSTINEL_SECOND_SINK_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts));
  }
};

TEST(DeviceLoss, UnpluggingTheOutputKeepsPlaybackAndTheTakeGoing) {
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) GTEST_SKIP() << "needs the private audio server";
  testing::SandboxedFolders folders;
  PlugBackSecondSink plugBack;
  Preferences().setBool(MixerScreen::kWelcomeSeenKey, true);
  testing::RealMixer real;
  MixerNotifier& mixer = real.mixer;
  testing::ManualScheduler screenClock;
  testing::FakeFreeSpace disk;
  MixerScreen screen(mixer, screenClock, disk);
  screen.resize(1280, 800);
  screen.show();

  const QString path = known_folders::temporary() + "/ramp.wav";
  testing::writeRamp(path, 44100 * 6);
  QCoro::waitFor(mixer.project().loadTrackFile(0, path));
  ASSERT_TRUE(mixer.store().state().tracks[0].hasAudio());
  const auto devices = QCoro::waitFor(real.playback.listOutputDevices());
  const auto second = std::find_if(devices.begin(), devices.end(), [](const audio::OutputDevice& d) {
    return d.systemId == qEnvironmentVariable("OSTINEL_SECOND_SINK");
  });
  ASSERT_NE(second, devices.end());
  // Both sinks awake, as a real interface is: an idle null sink wakes up slowly.
  testing::MonitorCapture first(qEnvironmentVariable("OSTINEL_SINK"));
  testing::MonitorCapture other(qEnvironmentVariable("OSTINEL_SECOND_SINK"));
  ASSERT_TRUE(first.waitUntilFlowing() && other.waitUntilFlowing());
  ASSERT_TRUE(QCoro::waitFor(real.playback.changeOutputDevice(*second)));
  mixer.takes().toggleRecArm(2);
  QCoro::waitFor(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isRecording);
  ASSERT_TRUE(mixer.store().state().isPlaying);
  QCoro::waitFor(QCoro::sleepFor(1000ms));

  const QString module = secondSinkModule();
  ASSERT_FALSE(module.isEmpty());
  pactl({"unload-module", module});
  ASSERT_TRUE(testing::waitUntil([&] { return screen.toast()->isVisible(); }, 3s));
  EXPECT_EQ(screen.toast()->text(), "Disconnected: Second_Output. Playing on System Default");
  EXPECT_EQ(real.playback.currentOutputDevice(), audio::OutputDevice::kSystemDefault);

  // The track goes on where it was on the default sink, while the take keeps recording.
  const std::size_t heardBefore = first.left().size();
  testing::MonitorCapture::pump({&first}, 1000);
  const auto& heard = first.left();
  const auto sounding = std::count_if(heard.begin() + static_cast<std::ptrdiff_t>(heardBefore), heard.end(),
                                      [](std::int16_t s) { return s > 500; });
  EXPECT_GT(sounding, 44100 / 2) << "the track plays on the default output";
  EXPECT_TRUE(mixer.store().state().isRecording);

  QCoro::waitFor(mixer.takes().toggleRecord());
  ASSERT_TRUE(
      testing::waitUntil([&] { return mixer.store().state().tracks[2].audioFilePath.has_value(); }, 10s));
  QFile file(*mixer.store().state().tracks[2].audioFilePath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const auto header = dsp::detail::parseWavHeader(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->dataOffset + header->dataSize, bytes.size()) << "the header counts every byte written";
  // A second was recorded before the unplugging and over a second after it (the take is cut
  // from its start frame, a little after the button).
  EXPECT_GE(header->dataSize, static_cast<std::uint32_t>(mixer.takes().takeBytesPerSecond() * 3 / 2))
      << "the whole take, from before and after the unplugging";
  EXPECT_TRUE(mixer.store().state().tracks[2].hasAudio());
  QCoro::waitFor(real.playback.dispose());
}

}  // namespace
}  // namespace ostinel
