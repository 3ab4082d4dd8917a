#include <QDir>
#include <QFile>

#include "base/known_folders.h"
#include "dsp/wav_format.h"
#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

class CalibrationAndExit : public MixerTest {
 protected:
  // The loopback "recording": one second of silence with a click at `clickMs`, or none.
  void recordClickAt(std::optional<int> clickMs) {
    recorder.onStop = [clickMs](const QString& path) {
      constexpr int kFrames = 44100;
      const auto header = dsp::canonicalWavHeader(kFrames * 2, 44100, 1);
      QByteArray bytes(reinterpret_cast<const char*>(header.data()), 44);
      QByteArray samples(kFrames * 2, '\0');
      if (clickMs) {
        const int frame = static_cast<int>(*clickMs * 44.1 + 0.5);
        samples[frame * 2] = '\x00';
        samples[frame * 2 + 1] = '\x40';
      }
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes + samples);
    };
  }

  std::optional<CalibrationAnalysisResult> calibrate() {
    std::optional<std::optional<CalibrationAnalysisResult>> result;
    runInto(mixer.calibrateLatency(), result);
    scheduler.advance(399ms);
    EXPECT_TRUE(playback.voices.empty()) << "the click waits for the pre-roll";
    scheduler.advance(1ms);
    EXPECT_EQ(playback.voices.size(), 1u);
    scheduler.advance(600ms);
    EXPECT_TRUE(result) << "finished";
    return result.value_or(std::nullopt);
  }
};

TEST_F(CalibrationAndExit, TheLatencyIsThePeakMinusThePreRoll) {
  playback.addSound(playback.clickPath, 100ms);
  const std::pair<std::optional<int>, int> cases[] = {{437, 37}, {399, -1}, {250, -150}, {std::nullopt, -1}};
  for (auto [clickMs, expected] : cases) {
    playback.voices.clear();
    recordClickAt(clickMs);
    const auto result = calibrate();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->latencyMs, expected);
    EXPECT_EQ(result->samples.size(), 44100u);
    EXPECT_EQ(result->peakIndex, clickMs ? static_cast<int>(*clickMs * 44.1 + 0.5) : -1);
    EXPECT_FALSE(recorder.starts.back().second) << "always the system default input";
    EXPECT_TRUE(playback.voices.begin()->second.stopped);
    EXPECT_FALSE(QFile::exists(known_folders::temporary() + "/calibration_rec.wav"));
  }
  EXPECT_TRUE(printed("Calibration measured: 437 ms (includes 400 ms pre-roll)"));
}

TEST_F(CalibrationAndExit, NoClickOrNoRecorderGivesNone) {
  std::optional<std::optional<CalibrationAnalysisResult>> result;
  runInto(mixer.calibrateLatency(), result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result) << "the click could not be loaded";

  playback.addSound(playback.clickPath, 100ms);
  recorder.acceptStart = false;
  result.reset();
  runInto(mixer.calibrateLatency(), result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

TEST_F(CalibrationAndExit, ExitDeletesOnlyTheProgramsOwnFilesAndEndsWithCodeZero) {
  recordTake(0, 2.0);
  const QString take = *track(0).audioFilePath;
  ASSERT_TRUE(QFile::exists(take));

  QDir(known_folders::documents()).mkpath(QStringLiteral("session_1700000000000"));
  const QString unpacked = known_folders::documents() + "/session_1700000000000/take.wav";
  const QString usersOwn = folders.path() + "/music/song.wav";
  const QString lookalike = known_folders::documents() + "/session_notes.wav";  // not inside a session folder
  QDir().mkpath(folders.path() + "/music");
  for (const QString& path : {unpacked, usersOwn, lookalike}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    playback.addSound(path, 1s);
  }
  for (auto [id, path] : {std::pair{1, unpacked}, std::pair{2, usersOwn}, std::pair{3, lookalike}}) {
    picker.answer = path;
    run(mixer.loadTrackFile(id));
  }
  run(mixer.togglePlay());
  run(mixer.cleanupAndExit());

  EXPECT_FALSE(QFile::exists(take));
  EXPECT_FALSE(QFile::exists(unpacked));
  EXPECT_TRUE(QFile::exists(usersOwn));
  EXPECT_TRUE(QFile::exists(lookalike));
  EXPECT_FALSE(mixer.state().isPlaying);
  EXPECT_TRUE(metronome.disposed);
  EXPECT_TRUE(playback.disposed);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_TRUE(printed("Deleted file: " + take.toStdString()));
  EXPECT_TRUE(printed("Cleanup finished. Exiting."));
}

}  // namespace
}  // namespace ostinel::testing
