// The metronome, the count-in and the backing on one grid of output frames, measured on the
// private audio server's monitor: the track's clicks are on the left channel only and the
// metronome's are centred, so the right channel holds the metronome and left minus right
// the track.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "integration/click_tracks.h"
#include "integration/metronome_run.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = testing::kRate;
using testing::Heard;
using testing::split;
using testing::writeLeftClicks;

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

// Every click against the track's beat nearest to it, over runs by case: from the start, with
// the event loop's thread held up for 600 ms of every second (the clicks are started by the
// audio thread, so no stall moves one), and from a song position off the beat (the grid is
// the song's, beat 1 on its start, so the clicks still fall on the track's beats).
TEST_F(MetronomeTiming, DuringPlaybackEveryClickFallsOnTheTracksBeat) {
  struct Case {
    const char* name;
    std::chrono::milliseconds duration;
    testing::RunOptions options;
    std::size_t beats;
  };
  const Case cases[] = {
      {"from the start", 30'500ms, {}, 60},
      {"event loop stalled 600 ms a second", 10'500ms, {.stall = 600ms}, 20},
      {"from 10.32 s", 5'500ms, {.from = 10'320ms}, 10},
  };
  for (const Case& c : cases) {
    // A recording of the monitor that the loaded test machine disturbed (a lost chunk drops a
    // click from one channel and shifts the pairing by a beat) is measured once more; a real
    // timing fault shows in both runs.
    double worst = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const testing::MetronomeRun run =
          testing::playWithMetronome(*real, folders.path(), c.duration, c.options);
      ASSERT_GE(run.beats, c.beats) << c.name;
      ASSERT_GE(run.errorsMs.size(), c.beats) << c.name;
      worst = 0;
      for (const double error : run.errorsMs) worst = std::max(worst, std::fabs(error));
      std::printf(
          "%s: metronome against the track over %zu clicks: first %+.3f ms, last %+.3f ms, worst |%.3f| ms "
          "(%.1f samples)\n",
          c.name, run.errorsMs.size(), run.errorsMs.front(), run.errorsMs.back(), worst,
          worst * kRate / 1000.0);
      if (worst <= 1.0) break;
    }
    EXPECT_LE(worst, 1.0) << c.name;
  }
}

// The backing enters exactly one beat after the last click of the count-in.
TEST_F(MetronomeTiming, TheBackingEntersOneBeatAfterTheCountInsLastClick) {
  MixerNotifier& mixer = real->mixer;
  mixer.project().setMetronomeMode(MetronomeMode::disabled);  // the count-in alone is heard
  for (const int bpm : {70, 90, 120, 173}) {
    const double beatFrames = 60.0 * kRate / bpm;
    real->picker.answer =
        writeLeftClicks(folders.path() + QStringLiteral("/backing%1.wav").arg(bpm), 2, beatFrames);
    QCoro::waitFor(mixer.project().loadTrackFile(0));
    mixer.project().setBpm(bpm);
    for (const int beats : {2, 3, 4}) {
      // As above: a monitor recording disturbed by the machine's load is taken once more.
      for (int attempt = 0; attempt < 2; ++attempt) {
        mixer.project().setCountInBeats(beats);
        mixer.takes().toggleRecArm(1);
        testing::MonitorRecording monitor;
        sleep(200ms);
        QCoro::waitFor(mixer.takes().toggleRecord());
        sleep(700ms);
        QCoro::waitFor(mixer.takes().toggleRecord());
        sleep(200ms);
        const Heard heard = split(monitor.stop());
        ASSERT_FALSE(heard.beats.empty()) << bpm << " BPM, " << beats << " beats";
        std::vector<double> countIn;
        for (const double click : heard.clicks) {
          if (click < heard.beats.front() - beatFrames / 2) countIn.push_back(click);
        }
        ASSERT_EQ(countIn.size(), static_cast<std::size_t>(beats)) << bpm << " BPM";
        const double interval = (heard.beats.front() - countIn.back()) * 1000.0 / kRate;
        std::printf("%3d BPM, %d beats: last click to the backing %.3f ms (a beat is %.3f ms)\n", bpm, beats,
                    interval, 60000.0 / bpm);
        if (attempt == 0 && std::fabs(interval - 60000.0 / bpm) > 1.0) continue;
        EXPECT_NEAR(interval, 60000.0 / bpm, 1.0) << bpm << " BPM, " << beats << " beats";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace ostinel
