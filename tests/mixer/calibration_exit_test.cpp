#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    recordClickAtFrame(clickMs ? std::optional(static_cast<int>(*clickMs * 44.1 + 0.5)) : std::nullopt);
  }
  void recordClickAtFrame(std::optional<int> clickFrame) {
    recorder.onStop = [clickFrame](const QString& path) {
      constexpr int kFrames = 44100;
      const auto header = dsp::canonicalWavHeader(kFrames * 2, 44100, 1);
      QByteArray bytes(reinterpret_cast<const char*>(header.data()), 44);
      QByteArray samples(kFrames * 2, '\0');
      if (clickFrame) {
        const int frame = *clickFrame;
        samples[frame * 2] = '\x00';
        samples[frame * 2 + 1] = '\x40';
      }
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes + samples);
    };
  }

  // Loads a project whose track 1 holds `unpacked`, as if this run's load had unpacked it.
  void loadProjectUnpacking(const QString& unpacked) {
    project::ProjectDocument doc;
    doc.tracks.push_back({.id = 0, .name = "Unpacked", .audioFilePath = unpacked});
    for (int id = 1; id < 8; ++id) doc.tracks.push_back({.id = id, .name = QString("Track %1").arg(id + 1)});
    projects.toLoad.project = project::LoadedProject{doc, QFileInfo(unpacked).path()};
    FakeProjectView view;
    view.fileAnswer = "/projects/song.otx";
    run(mixer.project().loadProject(view));
    ASSERT_EQ(track(0).audioFilePath, unpacked);
  }

  std::optional<CalibrationAnalysisResult> calibrate() {
    std::optional<std::optional<CalibrationAnalysisResult>> result;
    runInto(mixer.takes().calibrateLatency(), result);
    // The click is queued at once, on the output frame the pre-roll after the recording's
    // first, so that the output plays through the pre-roll.
    EXPECT_EQ(playback.voices.size(), 1u);
    if (!playback.voices.empty() && !recorder.startFrames.empty() && recorder.startFrames.back())
      EXPECT_EQ(playback.voices.begin()->second.startFrame, *recorder.startFrames.back() + 400 * 44100 / 1000);
    scheduler.advance(400ms);
    EXPECT_FALSE(result) << "the recording goes on past the click";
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

// The recording keeps every input frame, so an output break before the click moves the click
// by the break's shift: that is taken off, a break after the click changes nothing.
TEST_F(CalibrationAndExit, AnOutputBreakBeforeTheClickIsNoLatency) {
  playback.addSound(playback.clickPath, 100ms);
  using Breaks = std::vector<recorder::TakeBreak>;
  const std::pair<Breaks, int> cases[] = {{{{2000, 441}}, 27},
                                          {{{2000, 441}, {9000, -882}}, 47},
                                          {{{2000, 441}, {30000, 4410}}, 27}};
  for (const auto& [breaks, expected] : cases) {
    playback.voices.clear();
    recorder.breaks = breaks;
    recordClickAt(437);
    const auto result = calibrate();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->latencyMs, expected);
    EXPECT_EQ(result->peakIndex, 19272) << "where the click is in the recording";
  }
  EXPECT_TRUE(printed("Calibration measured: 427 ms (includes 400 ms pre-roll)"));
}

// The correction is whole milliseconds; a take is cut the rest of the measured latency later,
// as long as the correction is the calibration's.
TEST_F(CalibrationAndExit, TakesTakeUpWhatTheCalibrationMeasuredBeyondTheWholeMilliseconds) {
  playback.addSound(playback.clickPath, 100ms);
  recordClickAtFrame(17640 + 198);  // 4.49 ms after the pre-roll
  const auto result = calibrate();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->latencyMs, 4);
  run(mixer.takes().setGlobalLatencyCorrection(4));
  recorder.onStop = nullptr;
  const std::int64_t takeStart = playback.frame + Transport::framesOf(Transport::kStartLead);
  const std::pair<int, std::int64_t> cases[] = {{4, 22}, {5, 0}, {0, 0}};  // 198 - 176.4 frames
  for (const auto& [correction, later] : cases) {
    run(mixer.takes().setGlobalLatencyCorrection(correction));
    mixer.takes().toggleRecArm(1);
    run(mixer.takes().toggleRecord());
    ASSERT_TRUE(mixer.store().state().isRecording);
    EXPECT_EQ(recorder.startFrames.back(), takeStart + later) << correction << " ms";
    run(mixer.takes().toggleRecord());
  }
}

TEST_F(CalibrationAndExit, NoClickOrNoRecorderGivesNone) {
  std::optional<std::optional<CalibrationAnalysisResult>> result;
  runInto(mixer.takes().calibrateLatency(), result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result) << "the click could not be loaded";

  playback.addSound(playback.clickPath, 100ms);
  recorder.acceptStart = false;
  result.reset();
  runInto(mixer.takes().calibrateLatency(), result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

// "Our own file" was once decided by a "session_" prefix, and Quit deleted a user's
// ~/Documents/session_gig/bass.wav. Only what this run recorded or unpacked is deleted.
TEST_F(CalibrationAndExit, ExitDeletesOnlyWhatThisRunWroteAndEndsWithCodeZero) {
  const auto write = [](const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("RIFF") == 4;
  };
  const QString documents = known_folders::documents();
  const QString unpacked = documents + "/session_1700000000000/take.wav";       // this run's load made it
  const QString usersSession = documents + "/session_gig/bass.wav";             // the user's own folder
  const QString earlierSession = documents + "/session_1600000000000/old.wav";  // an earlier run's load
  const QString usersOwn = folders.path() + "/music/song.wav";
  for (const QString& path : {unpacked, usersSession, earlierSession, usersOwn}) {
    ASSERT_TRUE(write(path));
    playback.addSound(path, 1s);
  }
  loadProjectUnpacking(unpacked);

  recordTake(1, 2.0);
  const QString take = *track(1).audioFilePath;
  ASSERT_TRUE(QFile::exists(take));
  for (auto [id, path] : {std::pair{2, usersSession}, std::pair{3, earlierSession}, std::pair{4, usersOwn}}) {
    picker.answer = path;
    run(mixer.project().loadTrackFile(id));
  }
  run(mixer.transport().togglePlay());
  run(mixer.cleanupAndExit(MixerNotifier::UnsavedWork::discard));  // the musician chose "Don't Save"

  EXPECT_FALSE(QFile::exists(take));
  EXPECT_FALSE(QFile::exists(unpacked));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(unpacked).path())) << "this run's emptied session folder goes too";
  for (const QString& kept : {usersSession, earlierSession, usersOwn})
    EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_TRUE(metronome.disposed);
  EXPECT_TRUE(playback.disposed);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  EXPECT_TRUE(printed("Deleted file: " + take.toStdString()));
  EXPECT_TRUE(printed("Cleanup finished. Exiting."));
  EXPECT_TRUE(QDir(known_folders::applicationSupport() + "/runs").isEmpty())
      << "a clean exit leaves nothing to recover";
}

// What a load unpacked is in the project it came from: Quit removes it and its folder even
// once no track holds it any more.
TEST_F(CalibrationAndExit, QuitRemovesALoadsFilesThatLeftTheirTracks) {
  const QString unpacked = known_folders::documents() + "/session_1700000000000/take.wav";
  QDir().mkpath(QFileInfo(unpacked).path());
  QFile file(unpacked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
  file.close();
  playback.addSound(unpacked, 1s);
  loadProjectUnpacking(unpacked);
  run(mixer.project().clearTrack(0));
  ASSERT_FALSE(track(0).audioFilePath);
  run(mixer.cleanupAndExit(MixerNotifier::UnsavedWork::keep));
  EXPECT_FALSE(QFile::exists(unpacked));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(unpacked).path()));
}

// Quit without "Don't Save", and a quit signal, delete no take: the next start offers them.
TEST_F(CalibrationAndExit, UnsavedTakesOutliveTheExitUnlessGivenUp) {
  for (const auto unsaved : {MixerNotifier::UnsavedWork::keep, MixerNotifier::UnsavedWork::keepSession}) {
    SCOPED_TRACE(static_cast<int>(unsaved));
    known_folders::redirectForTests(folders.path() + QStringLiteral("/run%1").arg(static_cast<int>(unsaved)));
    {
      MixerNotifier exiting(
          MixerServices{playback, metronome, recorder, scheduler, picker, projects, {}, [](int) {}});
      recorder.onStop = [](const QString& path) {  // a second of sound, in the file the take began
        const auto header = dsp::canonicalWavHeader(44100 * 4, 44100, 2);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(reinterpret_cast<const char*>(header.data()), 44) +
                   QByteArray(44100 * 4, '\1'));
      };
      const auto takeOn = [&](int id) {
        scheduler.advance(1000ms);
        exiting.takes().toggleRecArm(id);
        run(exiting.takes().toggleRecord());
        run(exiting.takes().toggleRecord());
        return *exiting.store().state().tracks[static_cast<std::size_t>(id)].audioFilePath;
      };
      const QString replaced = takeOn(0);
      const QString onTrack = takeOn(0);  // recorded over the first: it left its track
      ASSERT_NE(replaced, onTrack);
      run(exiting.cleanupAndExit(unsaved));
      recorder.onStop = nullptr;
      EXPECT_TRUE(QFile::exists(replaced) && QFile::exists(onTrack));
    }
    const QString support = known_folders::applicationSupport();
    RunJournal next(support + "/runs", support);
    const EarlierRuns earlier = next.claimEarlierRuns();
    EXPECT_EQ(earlier.takes.size(), 2u);
    EXPECT_EQ(earlier.sessions.size(), unsaved == MixerNotifier::UnsavedWork::keepSession ? 1u : 0u);
  }
  known_folders::redirectForTests(folders.path());
}

}  // namespace
}  // namespace ostinel::testing
