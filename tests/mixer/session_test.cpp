/*
 * Tests the session encoding and how the mixer uses it. The encoding must round-trip every track
 * and reject broken input, and the mixer autosaves soon after each change, into the session file
 * in its run folder, but only once some track has audio. A killed run's session is offered with
 * counts of its tracks and takes, and restoring it puts the files back and adopts the takes as
 * this run's own.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include "base/known_folders.h"
#include "dsp/wav_format.h"
#include "mixer/mixer_fixture.h"
#include "mixer/session_state.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

class Session : public MixerTest {
 protected:
  QString support() const { return known_folders::applicationSupport(); }
  // The session file this run keeps once the next autosave ended, if there is one.
  std::optional<QByteArray> writtenSession(int withinMs) {
    // The spy exists before events are pumped, so an `autosaveEnded` emitted during the wait is
    // caught. Pumping stops at that signal or after `withinMs`.
    QSignalSpy ended(&mixer, &MixerNotifier::autosaveEnded);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < withinMs && ended.isEmpty())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Returns the first session file found in any run folder, or nothing if there is none.
    for (const QString& run : QDir(support() + "/runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile file(support() + "/runs/" + run + "/session");
      if (file.open(QIODevice::ReadOnly)) return file.readAll();
    }
    return std::nullopt;
  }
};

TEST(SessionState, RoundTripsEveryTrackWithItsFullPath) {
  project::ProjectDocument document{97, {}};
  for (int id = 0; id < 8; ++id)
    document.tracks.push_back({.id = id, .name = QString("Track %1").arg(id + 1)});
  document.tracks[0].audioFilePath = "/home/me/My Music/take one.wav";
  // A line break, a literal %20 and a non-ASCII letter check that the encoding keeps the path byte
  // for byte.
  document.tracks[5].audioFilePath = "/data/line\nbreak %20 ü.wav";
  document.tracks[5].volume = 0.25;
  EXPECT_EQ(decodeSession(encodeSession(document)), document);
  // Empty input, an empty object and a truncated encoding each throw `ProjectFormatError`.
  for (const QByteArray& bad : {QByteArray(), QByteArray("{}"), encodeSession(document).left(40)}) {
    EXPECT_THROW(decodeSession(bad), project::ProjectFormatError) << bad.toStdString();
  }
}

// A change is written a moment later, without waiting for a save; nothing recorded, nothing written.
TEST_F(Session, EveryChangeIsWrittenSoonAfterAndEmptySessionsLeaveNoTrace) {
  mixer.mix().setMasterVolume(0.5);
  EXPECT_FALSE(writtenSession(1500)) << "a session without audio is not kept";
  giveAudio(2, 3.0);
  const auto first = writtenSession(3000);
  ASSERT_TRUE(first);
  EXPECT_EQ(*decodeSession(*first).tracks[2].audioFilePath, "/music/track2.wav");
}

// A killed run's session is offered with its counts, and restoring it puts each file back on
// its track, its takes as this run's own.
TEST_F(Session, AKilledRunsSessionIsRestoredWithItsTakes) {
  const QString take = support() + "/rec_1.wav";
  project::ProjectDocument document{140, {}};
  for (int id = 0; id < 8; ++id)
    document.tracks.push_back({.id = id, .name = QString("Track %1").arg(id + 1)});
  document.tracks[0].audioFilePath = take;
  document.tracks[3].audioFilePath = "/music/bass.wav";
  document.tracks[3].volume = 0.5;
  {
    // The takes' folder is the support folder itself. The scope closes without `end`, so the run
    // is left as a kill leaves it.
    RunJournal killed(support() + "/runs", support());
    killed.noteTake(0, take, QDateTime::currentDateTime());
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const auto header = dsp::canonicalWavHeader(44100 * 4, 44100, 2);
    // The header declares exactly the 44100 × 4 bytes that follow: one second of stereo frames.
    file.write(QByteArray(reinterpret_cast<const char*>(header.data()), 44) + QByteArray(44100 * 4, '\1'));
    file.close();
    killed.noteTakeMade(take);
    ASSERT_TRUE(RunJournal::writeSession(killed.sessionPath(), encodeSession(document)));
  }  // unlocked without an end: as a kill leaves it
  playback.addSound(take, 1s);
  playback.addSound("/music/bass.wav", 2s);

  ASSERT_EQ(mixer.takes().recoverTakes().size(), 1u);
  const auto offer = mixer.sessionOffer();
  ASSERT_TRUE(offer);
  // Two tracks have a file (0 and 3), and one of those is a recovered take.
  EXPECT_EQ(offer->tracks, 2);
  EXPECT_EQ(offer->takes, 1);
  std::optional<std::vector<RecoveredTake>> placed;
  runInto(mixer.restoreSession(), placed);
  ASSERT_TRUE(placed);
  ASSERT_EQ(placed->size(), 1u);
  EXPECT_EQ(track(0).audioFilePath, take);
  EXPECT_TRUE(track(0).source);
  EXPECT_EQ(track(3).volume, 0.5);
  EXPECT_EQ(mixer.store().state().bpm, 140);
  EXPECT_FALSE(mixer.sessionOffer()) << "offered once";

  // Quitting with `keep` leaves the restored take noted as unsaved, so a fresh journal offers it
  // again.
  run(mixer.cleanupAndExit(MixerNotifier::UnsavedWork::keep));
  RunJournal next(support() + "/runs", support());
  EXPECT_EQ(next.claimEarlierRuns().takes.size(), 1u) << "restored, the take is still unsaved work";
}

}  // namespace
}  // namespace ostinel::testing
