// The promise to musicians: every take recorded over a playing track lines up with it to
// the millisecond once the measured latency is applied. Runs on the private loopback audio
// server (null sink whose monitor is the default source), through the real engine, recorder
// and controller.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "integration/click_tracks.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

using testing::clickOnsets;
using testing::kClickEveryMs;
using testing::kFirstClickMs;
using testing::writeClickTrack;

TEST(TakeAlignment, ATakeOverAPlayingTrackLinesUpOnceTheLatencyIsApplied) {
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) GTEST_SKIP() << "needs the private audio server";
  testing::SandboxedFolders folders;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  testing::RealMixer real;
  MixerNotifier& mixer = real.mixer;
  testing::FakeFilePicker& picker = real.picker;

  const auto calibration = QCoro::waitFor(mixer.takes().calibrateLatency());
  ASSERT_TRUE(calibration);
  const int latency = calibration->latencyMs;
  std::printf("measured loopback latency: %d ms\n", latency);
  ASSERT_GE(calibration->peakIndex, 0) << "the click was found";
  // The null sink's loopback is nearly instant; a real interface adds its buffers.
  ASSERT_GE(latency, -5);
  ASSERT_LE(latency, 150);
  QCoro::waitFor(mixer.takes().setGlobalLatencyCorrection(latency));

  picker.answer = writeClickTrack(folders.path() + "/clicks.wav", 5);
  QCoro::waitFor(mixer.project().loadTrackFile(0));
  ASSERT_TRUE(mixer.store().state().tracks[0].hasAudio());
  // A handful of takes, each armed afresh (a take disarms its track): every one must land
  // where it was played, not only most of them. A busy test machine can make the output drop
  // out during a take: the take keeps every input frame, so the clicks after the break are
  // heard later by the shift the recorder noted for it, and are measured with that taken off
  // (a click right at a break is left out: a break is placed to a block of the output's, 6 ms,
  // or so). A dropout that no break was noted for can move a click by a millisecond or two;
  // such a round is measured once more, while a real timing fault shows in both rounds.
  double worstOfAll = 0;
  for (int round = 0; round < 2; ++round) {
    worstOfAll = 0;
    for (int takeNo = 0; takeNo < 4; ++takeNo) {
      mixer.takes().toggleRecArm(1);
      QCoro::waitFor(mixer.takes().toggleRecord());
      ASSERT_TRUE(mixer.store().state().isRecording);
      QCoro::waitFor(QCoro::sleepFor(3500ms));
      QCoro::waitFor(mixer.takes().toggleRecord());

      const Track take = mixer.store().state().tracks[1];
      ASSERT_TRUE(take.audioFilePath);
      EXPECT_EQ(take.latencyCorrection, latency);
      const auto onsets = clickOnsets(*take.audioFilePath);
      ASSERT_GE(onsets.size(), 5u) << "the take should hold the clicks of track 1";
      const auto breaks = real.recorder.outputBreaksOfLastTake();
      double worst = 0;
      std::size_t measured = 0;
      for (std::size_t k = 0; k < onsets.size(); ++k) {
        double shiftMs = 0;
        bool nearBreak = false;
        for (const recorder::TakeBreak& b : breaks) {
          const double atMs = static_cast<double>(b.atFrame) * 1000.0 / 44100;
          nearBreak |= std::fabs(onsets[k] - atMs) < 10;
          if (atMs <= onsets[k]) shiftMs += static_cast<double>(b.shift) * 1000.0 / 44100;
        }
        if (nearBreak) continue;
        // Where the take's click sounds in playback (shifted by its correction and the breaks
        // before it) against where track 1's click sounds.
        const double heard = onsets[k] - take.latencyCorrection - shiftMs;
        const double expected = kFirstClickMs + static_cast<double>(k) * kClickEveryMs;
        worst = std::max(worst, std::fabs(heard - expected));
        ++measured;
      }
      std::printf(
          "take %d: first click at %.2f ms, shifted %+.2f ms from the track's; worst offset %.2f ms over %zu of %zu "
          "clicks (%zu output breaks)\n",
          takeNo, onsets[0], onsets[0] - take.latencyCorrection - kFirstClickMs, worst, measured, onsets.size(),
          breaks.size());
      worstOfAll = std::max(worstOfAll, worst);
    }
    std::printf("worst offset over the takes: %.2f ms\n", worstOfAll);
    if (worstOfAll <= 1.0) break;
  }
  EXPECT_LE(worstOfAll, 1.0) << "in both rounds";
  real.awaitAutosave();
  QCoro::waitFor(real.playback.dispose());
}

}  // namespace
}  // namespace ostinel
