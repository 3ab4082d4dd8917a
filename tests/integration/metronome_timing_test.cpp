// The metronome, the count-in and the backing on one grid of output frames, measured on the
// private audio server's monitor: the track's clicks are on the left channel only and the
// metronome's are centred, so the right channel holds the metronome and left minus right
// the track.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/wav_format.h"
#include "integration/monitor.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;

// A backing of short 3 kHz clicks on the left channel, one every `beatFrames` from frame 0,
// each starting at its full level so that its onset is its first frame.
QString writeLeftClicks(const QString& path, double seconds, double beatFrames) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> samples(frames * 2, 0);
  for (double start = 0; start < static_cast<double>(frames); start += beatFrames) {
    const auto first = static_cast<std::size_t>(std::llround(start));
    for (std::size_t i = 0; i < 132 && first + i < frames; ++i) {
      const double v = 0.3 * std::exp(-static_cast<double>(i) / 40.0) * std::cos(2 * M_PI * 3000.0 * i / kRate);
      samples[(first + i) * 2] = static_cast<std::int16_t>(v * 32767);
    }
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size() * 2), kRate, 2);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * 2));
  return path;
}

struct Heard {
  std::vector<double> clicks;  // the metronome's onsets, frames of the recording
  std::vector<double> beats;   // the backing's
};

Heard split(const std::vector<std::int16_t>& samples) {
  const std::size_t frames = samples.size() / 2;
  Heard heard;
  heard.clicks = testing::onsets(frames, [&](std::size_t f) { return static_cast<int>(samples[2 * f + 1]); });
  heard.beats = testing::onsets(
      frames, [&](std::size_t f) { return static_cast<int>(samples[2 * f]) - static_cast<int>(samples[2 * f + 1]); });
  return heard;
}

class MetronomeTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) GTEST_SKIP() << "needs the private audio server";
    real.emplace();
  }
  void TearDown() override {
    if (real) QCoro::waitFor(real->playback.dispose());
  }
  static void sleep(std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); }

  testing::SandboxedFolders folders;
  std::optional<testing::RealMixer> real;
};

TEST_F(MetronomeTiming, DuringPlaybackEveryClickFallsOnTheTracksBeat) {
  MixerNotifier& mixer = real->mixer;
  real->picker.answer = writeLeftClicks(folders.path() + "/beats.wav", 32, kRate / 2.0);
  QCoro::waitFor(mixer.loadTrackFile(0));
  mixer.setBpm(120);
  mixer.setMetronomeMode(MetronomeMode::audio);
  testing::MonitorRecording monitor;
  sleep(300ms);
  QCoro::waitFor(mixer.togglePlay());
  sleep(30'500ms);
  QCoro::waitFor(mixer.stop());
  sleep(300ms);
  const Heard heard = split(monitor.stop());
  ASSERT_GE(heard.beats.size(), 60u);
  ASSERT_GE(heard.clicks.size(), 60u);
  double worst = 0;
  std::vector<double> errors;
  for (const double click : heard.clicks) {
    const auto nearest = std::min_element(heard.beats.begin(), heard.beats.end(), [&](double a, double b) {
      return std::fabs(a - click) < std::fabs(b - click);
    });
    errors.push_back((click - *nearest) * 1000.0 / kRate);
    worst = std::max(worst, std::fabs(errors.back()));
  }
  std::printf("metronome against the track over %zu clicks: first %+.3f ms, last %+.3f ms, worst |%.3f| ms\n",
              errors.size(), errors.front(), errors.back(), worst);
  EXPECT_LE(worst, 1.0);
}

// The backing enters exactly one beat after the last click of the count-in.
TEST_F(MetronomeTiming, TheBackingEntersOneBeatAfterTheCountInsLastClick) {
  MixerNotifier& mixer = real->mixer;
  mixer.setMetronomeMode(MetronomeMode::disabled);  // the count-in alone is heard
  for (const int bpm : {70, 90, 120, 173}) {
    const double beatFrames = 60.0 * kRate / bpm;
    real->picker.answer = writeLeftClicks(folders.path() + QStringLiteral("/backing%1.wav").arg(bpm), 2, beatFrames);
    QCoro::waitFor(mixer.loadTrackFile(0));
    mixer.setBpm(bpm);
    for (const int beats : {2, 3, 4}) {
      mixer.setCountInBeats(beats);
      mixer.toggleRecArm(1);
      testing::MonitorRecording monitor;
      sleep(200ms);
      QCoro::waitFor(mixer.toggleRecord());
      sleep(700ms);
      QCoro::waitFor(mixer.toggleRecord());
      sleep(200ms);
      const Heard heard = split(monitor.stop());
      ASSERT_FALSE(heard.beats.empty()) << bpm << " BPM, " << beats << " beats";
      std::vector<double> countIn;
      for (const double click : heard.clicks) {
        if (click < heard.beats.front() - beatFrames / 2) countIn.push_back(click);
      }
      ASSERT_EQ(countIn.size(), static_cast<std::size_t>(beats)) << bpm << " BPM";
      const double interval = (heard.beats.front() - countIn.back()) * 1000.0 / kRate;
      std::printf("%3d BPM, %d beats: last click to the backing %.3f ms (a beat is %.3f ms)\n", bpm, beats, interval,
                  60000.0 / bpm);
      EXPECT_NEAR(interval, 60000.0 / bpm, 1.0) << bpm << " BPM, " << beats << " beats";
    }
  }
}

}  // namespace
}  // namespace ostinel
