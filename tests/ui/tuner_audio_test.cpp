// The pitch page on the private audio server: tones played into its sink come back through
// the loopback source, as a guitar would through a microphone.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <cmath>

#include "audio/audio_fixtures.h"
#include "mixer/mixer_fixture.h"
#include "recorder/server_capture.h"
#include "support/waveforms.h"
#include "tuner/fake_tone_player.h"
#include "ui/pitch_detector_tab_p.h"
#include "ui/theme_p.h"
#include "ui/tuner_dialog.h"

namespace ostinel::testing {
namespace {

// Runs only when OSTINEL_TEST_AUDIO is set and paplay is on the path; otherwise every test is
// skipped in SetUp.
class PitchOnTheAudioServer : public MixerTest {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "needs the private audio server";
    if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) GTEST_SKIP() << "needs paplay";
  }
  // Kills and reaps any running paplay. play() calls it as well, so at most one tone plays at a
  // time.
  void TearDown() override {
    if (player_) player_->kill();
    if (player_) player_->waitForFinished();
  }

  // Plays `frequency` into the sink for a few seconds, instead of whatever played before.
  void play(double frequency) {
    TearDown();
    const QString path = folders.path() + QStringLiteral("/tone_%1.wav").arg(frequency);
    // Writes six seconds of a 44.1 kHz mono 16-bit sine at half amplitude.
    writeFile(path, wav16(toInt16(waveforms::sine(frequency, 6 * 44100, 0.5)), 44100, 1));
    player_ = std::make_unique<QProcess>();
    player_->start(QStringLiteral("paplay"), {path});
    ASSERT_TRUE(player_->waitForStarted());
  }
  static std::vector<std::int16_t> toInt16(const std::vector<double>& x) {
    std::vector<std::int16_t> out;
    // Scales samples in [-1, 1] to 16-bit and rounds, so amplitude 0.5 peaks near 16384.
    for (const double v : x) out.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0)));
    return out;
  }

  FakeTonePlayer tones_;
  std::unique_ptr<QProcess> player_;
};

TEST_F(PitchOnTheAudioServer, ShowsTheNoteOfWhatItHearsAndResetsWhenLeft) {
  QWidget host;
  host.resize(900, 800);
  host.show();
  const ui::ToolServices tools{.tonePlayer = [this]() -> audio::TonePlayer& { return tones_; },
                               .newCapture = [] { return std::make_unique<recorder::ServerCapture>(); }};
  auto* dialog = new ui::TunerDialog(&host, mixer, tools);
  dialog->open();
  ui::PitchDetectorTab* pitch = dialog->pitchTab();
  // Index 1 is the pitch detector tab; selecting it starts listening through ServerCapture.
  dialog->tabBar()->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pitch->isListening(); }, 5000)) << pitch->message().toStdString();

  play(440.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pitch->frequency() - 440.0) < 0.05; }, 10000))
      << pitch->noteText().toStdString() << " " << pitch->frequency();
  EXPECT_EQ(pitch->noteText(), "A4");
  EXPECT_EQ(pitch->frequencyText(), "440.0 Hz");
  EXPECT_EQ(pitch->stateColour(), ui::theme::kGreenAccent);
  EXPECT_TRUE(pitch->glows());
  // At 0 cents the needle sits at 200. 452 Hz is 1200*log2(452/440) ≈ 46.6 cents sharp: still A4,
  // but red and without glow.
  EXPECT_EQ(pitch->needleLeft(), 200);

  play(452.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pitch->frequency() - 452.0) < 0.5; }, 10000))
      << pitch->noteText().toStdString() << " " << pitch->frequency();
  EXPECT_EQ(pitch->noteText(), "A4");
  EXPECT_NEAR(pitch->deviation(), 1200.0 * std::log2(452.0 / 440.0), 1.0);
  EXPECT_EQ(pitch->stateColour(), ui::theme::kRedAccent);
  EXPECT_FALSE(pitch->glows());

  // Going back to tab 0 stops listening and resets the note and frequency texts.
  dialog->tabBar()->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pitch->isListening(); }, 5000));
  EXPECT_EQ(pitch->noteText(), "--");
  EXPECT_EQ(pitch->frequencyText(), "--- Hz");
  dialog->finish();
  // Flushes pending deferred deletions while the host widget is still alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace ostinel::testing
