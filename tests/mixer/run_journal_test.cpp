/*
 * Tests the run journal, which records each run's takes and half-written files in its own folder
 * under a root so that a later run can claim the folders of runs that died: it offers their takes,
 * repairs their headers, removes their partials and temporaries and hands back any saved session.
 * A killed run is simulated by forking a child that leaves through `_exit`, so no destructor or
 * `end` ever runs on its journal. Records are also planted by hand to check that nothing outside
 * the program's own takes is changed. The order of calls that the tests follow is `noteTake`, then
 * writing the file, then `noteTakeMade`, and the same for partials.
 */
#include "mixer/run_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <functional>

#include "dsp/wav_format.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

// Runs `work` in a child process that then dies without any clean-up, as a killed program;
// what `work` answers is the child's exit code.
void inAKilledRun(const std::function<int()>& work) {
  // The parent waits and then requires a normal exit with code 0. A failed gtest assertion in the
  // child is never reported to the parent, so a child can only signal failure through the value
  // that `work` returns.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // `_exit` skips destructors and atexit handlers, so the child's journal is left exactly as a
  // kill would leave it.
  if (child == 0) _exit(work());
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

// A missing or unreadable file reads as an empty array, so a comparison with the expected content
// fails instead of throwing.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
  // The sandbox starts empty, so the parent folders of the takes and of the music have to be
  // created first.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A take as a killed recording leaves it: the header still says `declared` bytes of audio,
// the file holds `actual` (stereo, 16 bits, 44100 Hz).
QByteArray takeBytes(std::uint32_t declared, int actual) {
  // The header is the canonical 44 bytes, and every audio byte is 0x01. For example, takeBytes(4,
  // 4000) declares one frame but holds 1000 frames.
  const auto header = dsp::canonicalWavHeader(declared, 44100, 2);
  return QByteArray(reinterpret_cast<const char*>(header.data()), 44) + QByteArray(actual, '\x01');
}

class RunJournalTest : public ::testing::Test {
 protected:
  QString root() const { return sandbox.path() + "/runs"; }
  QStringList runFolders() const { return QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

  testing::SandboxedFolders sandbox;
  const QString takes = sandbox.path() + "/support";
  // A fixed start time of 1,700,000,000,000 ms, so that a recovered take's `startedAt` can be
  // compared exactly.
  const QDateTime startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
};

TEST_F(RunJournalTest, AKilledRunsTakesAreOfferedAndItsLeftoversRemoved) {
  const QString take = takes + "/rec_1.wav";
  const QString empty = takes + "/rec_2.wav";
  const QString foreign = takes + "/rec_3.wav";  // not written the way the program writes takes
  const QString partial = sandbox.path() + "/music/song.otx.1234abcd.part";
  const QString users = sandbox.path() + "/music/song.otx";
  write(users, "the user's");
  inAKilledRun([&] {
    RunJournal run(root(), takes);
    run.noteTake(2, take, startedAt);
    // 44100 × 4 bytes is one second of 4-byte stereo frames, and the 3 extra bytes make no whole
    // frame. The header declares only 44100 bytes, a quarter of that second.
    write(take, takeBytes(44100, 44100 * 4 + 3));  // one second, and a torn last frame
    run.noteTakeMade(take);
    run.noteTake(5, empty, startedAt);
    write(empty, takeBytes(0, 0));
    run.noteTakeMade(empty);
    run.noteTake(6, foreign, startedAt);
    write(foreign, "not a WAV file at all, but long enough for a header");
    run.noteTakeMade(foreign);
    run.notePartial(partial);
    write(partial, "half");
    run.notePartialMade(partial);
    write(run.temporaryPath("temp_project.otx"), "half an archive");
    return 0;
  });
  // No `end` ran, so the dead run's folder is still there.
  ASSERT_EQ(runFolders().size(), 1u);
  const QString dead = runFolders().front();

  RunJournal next(root(), takes);
  const auto offers = next.claimEarlierRuns().takes;
  ASSERT_EQ(offers.size(), 1u);
  // The duration is 176400 bytes / 4 bytes per frame / 44100 Hz = 1 s. The torn 3 bytes add
  // nothing.
  EXPECT_EQ(offers[0], (RecoveredTake{take, 2, startedAt, 1s}));
  const QByteArray repaired = read(take);
  // Bytes 40–43 hold the data chunk's size, little-endian. 0x0002B110 is 176400, which is every
  // whole frame and drops the 3 torn bytes.
  EXPECT_EQ(repaired.mid(40, 4), QByteArray::fromHex("10b10200")) << "the header covers all whole frames";
  EXPECT_FALSE(QFile::exists(empty)) << "a take without any sound holds nothing to offer";
  // It is not a WAV, so it is neither offered, repaired nor deleted.
  EXPECT_EQ(read(foreign), "not a WAV file at all, but long enough for a header");
  EXPECT_FALSE(QFile::exists(partial));
  // The partial's name starts with the user's file name, yet the user's file must stay as it was.
  EXPECT_EQ(read(users), "the user's");
  EXPECT_FALSE(runFolders().contains(dead)) << "the dead run's folder goes, temporaries and all";
  EXPECT_EQ(runFolders().size(), 1u) << "only this run's folder, which holds the offer";
  // A second claim by the same journal finds nothing new.
  EXPECT_TRUE(next.claimEarlierRuns().takes.empty()) << "this run's own offers are not claimed by itself";
}

TEST_F(RunJournalTest, AnOfferLastsUntilAnsweredEvenThroughAnotherCrash) {
  const QString first = takes + "/rec_1.wav";
  const QString second = takes + "/rec_2.wav";
  inAKilledRun([&] {
    RunJournal run(root(), takes);
    for (const QString& path : {first, second}) {
      run.noteTake(0, path, startedAt);
      // One frame of audio, which is enough for each take to count as sound and be offered.
      write(path, takeBytes(4, 4));
      run.noteTakeMade(path);
    }
    return 0;
  });
  inAKilledRun([&] {
    RunJournal run(root(), takes);
    const auto offered = run.claimEarlierRuns().takes.size();
    run.noteAnswered(first);
    // Reports through the exit code that the claim saw both takes, because assertions made in the
    // child never reach the parent.
    return offered == 2 ? 0 : 1;
  });
  RunJournal third(root(), takes);
  const auto offers = third.claimEarlierRuns().takes;
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].path, second);
  third.noteAnswered(second);
  // With every offer answered and nothing left to keep, `end` removes this run's folder as well as
  // the earlier one.
  third.end();
  EXPECT_TRUE(runFolders().isEmpty());
  // "answered" keeps the file where it is and never offers it again, even as a take that no
  // record names.
  EXPECT_TRUE(RunJournal(root(), takes).claimEarlierRuns().takes.empty());
  // Answering only stops the offers; both takes stay on disk.
  EXPECT_TRUE(QFile::exists(first) && QFile::exists(second)) << "answering alone deletes nothing";
}

// `running` never ends within the test, so its folder counts as a live run: `other` neither offers
// its take nor removes it.
TEST_F(RunJournalTest, ARunThatIsStillGoingIsNeverClaimed) {
  RunJournal running(root(), takes);
  const QString take = takes + "/rec_1.wav";
  running.noteTake(1, take, startedAt);
  write(take, takeBytes(4, 4));
  running.noteTakeMade(take);
  RunJournal other(root(), takes);
  EXPECT_TRUE(other.claimEarlierRuns().takes.empty());
  EXPECT_TRUE(QFile::exists(take));
  EXPECT_EQ(runFolders().size(), 1u);
}

// A record as a crashed run, another program or a sync tool may leave it: planted by hand.
void plantRun(const QString& root, const QString& name, const QStringList& lines) {
  // Each record line ends in a newline, as in the journal file.
  QByteArray text;
  for (const QString& line : lines) text += line.toUtf8() + '\n';
  write(root + "/" + name + "/journal", text);
}

// The identity is written as "device inode", the way `made`, `partmade` and `offer` records carry
// it. A file with no identity gets "1 1".
QString identityOf(const QString& path) {
  const auto identity = FileIdentity::of(path);
  return identity ? QStringLiteral("%1 %2").arg(identity->device).arg(identity->inode)
                  : QStringLiteral("1 1");
}

// Paths are percent-encoded so that spaces or line breaks inside a path cannot split a record
// line.
QString pct(const QString& path) {
  return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

// Every case is a separate planted run. None of them may lead to an offer, a changed file or a
// deleted user file.
TEST_F(RunJournalTest, PlantedRecordsNeverTouchAUsersFile) {
  const QString music = sandbox.path() + "/music";
  const QString song = music + "/song.wav";
  const QString notes = music + "/notes.txt";
  const QString silent = music + "/silent.wav";  // no frames at all
  const QString tagged = music + "/tagged.wav";  // audio, then a LIST chunk
  // Eight bytes of audio are followed by a LIST chunk header and 12 bytes of 0x02, so truncating
  // to whole frames would cut off the tag.
  const QByteArray tagBytes = takeBytes(8, 8) + "LIST" + QByteArray(12, '\x02');
  write(song, takeBytes(4, 4000));
  write(notes, "notes");
  write(silent, takeBytes(0, 0));
  write(tagged, tagBytes);
  const QString linked = takes + "/rec_5.wav";
  QDir().mkpath(takes);
  // The symbolic link has a take's name and sits in the takes' folder, but it points at the user's
  // song.
  ASSERT_TRUE(QFile::link(song, linked));
  const QString sub = music + "/sub";
  write(sub + "/deep.wav", "deep");

  const struct {
    const char* what;
    QStringList lines;
  } cases[] = {
      {"a partial naming a user's file", {"partial " + pct(notes)}},
      {"a partial with the user's file's identity",
       {"partial " + pct(notes), "partmade " + identityOf(notes) + " " + pct(notes)}},
      {"a partial that is not the file made",
       {"partial " + pct(song + ".0badc0de.part"), "partmade 1 2 " + pct(song + ".0badc0de.part")}},
      {"a take outside the takes' folder",
       {"take 0 1 " + pct(song), "made " + identityOf(song) + " " + pct(song)}},
      {"an empty WAV outside", {"take 0 1 " + pct(silent), "made " + identityOf(silent) + " " + pct(silent)}},
      {"a tagged WAV outside", {"take 0 1 " + pct(tagged), "made " + identityOf(tagged) + " " + pct(tagged)}},
      {"a take path leading out", {"take 0 1 " + pct(takes + "/../music/song.wav")}},
      {"a take that is a link", {"take 0 1 " + pct(linked), "made " + identityOf(song) + " " + pct(linked)}},
      {"an offer with a huge track id", {"offer 2147483647 1 " + pct(song) + " " + identityOf(song)}},
  };
  // The planted folders are named run_1_1 to run_1_9, one for each case.
  int n = 0;
  for (const auto& c : cases) plantRun(root(), QStringLiteral("run_1_%1").arg(++n), c.lines);
  // A run's folder that is a link to the user's music.
  ASSERT_TRUE(QFile::link(music, root() + "/run_2_2"));

  RunJournal next(root(), takes);
  const EarlierRuns earlier = next.claimEarlierRuns();
  EXPECT_TRUE(earlier.takes.empty());
  EXPECT_EQ(read(song), takeBytes(4, 4000));
  EXPECT_EQ(read(notes), "notes");
  EXPECT_EQ(read(silent), takeBytes(0, 0));
  EXPECT_EQ(read(tagged), tagBytes);
  EXPECT_EQ(read(sub + "/deep.wav"), "deep");
  EXPECT_TRUE(QFileInfo(linked).isSymLink());
  EXPECT_TRUE(QFileInfo(root() + "/run_2_2").isSymLink());
  // Only the link named run_2_2 is left. It was not followed into the music folder, and the
  // claiming run wrote no folder of its own.
  EXPECT_EQ(runFolders(), QStringList{"run_2_2"})
      << "the planted records went, the link stayed, this run made none";
}

TEST_F(RunJournalTest, ATakeNoRecordNamesIsOfferedOnceAndNeverChanged) {
  // The number in the name is read as milliseconds since the epoch and becomes the offer's
  // `startedAt`.
  const QString left = takes + "/rec_1600000000000.wav";
  // The header declares 4 bytes but one second follows, then a LIST chunk. Left unrepaired, the
  // bytes must come back unchanged.
  const QByteArray bytes = takeBytes(4, 44100 * 4) + "LIST" + QByteArray(12, '\x02');
  write(left, bytes);
  // It sits in the takes' folder but does not follow the rec_ pattern, so it is never offered.
  write(takes + "/song.wav", takeBytes(4, 4));  // not named as takes are

  RunJournal first(root(), takes);
  const auto offers = first.claimEarlierRuns().takes;
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].path, left);
  EXPECT_EQ(offers[0].startedAt, QDateTime::fromMSecsSinceEpoch(1'600'000'000'000));
  EXPECT_EQ(read(left), bytes) << "nothing vouches for it: its header is left as it is";
  first.noteAnswered(left);
  first.end();
  EXPECT_TRUE(RunJournal(root(), takes).claimEarlierRuns().takes.empty());
  EXPECT_EQ(read(left), bytes);
}

// A clean `end` deletes the partial at once. It keeps the take that is not done for the next run
// to offer, and drops both the take marked done and the session.
TEST_F(RunJournalTest, AnEndKeepsWhatIsNotDoneAndRemovesWhatWasHalfWritten) {
  const QString kept = takes + "/rec_1.wav";
  const QString done = takes + "/rec_2.wav";
  const QString partial = sandbox.path() + "/music/mix.wav.0123abcd.part";
  {
    RunJournal run(root(), takes);
    for (const QString& take : {kept, done}) {
      run.noteTake(3, take, startedAt);
      write(take, takeBytes(4, 4));
      run.noteTakeMade(take);
    }
    run.noteTakeDone(done);
    run.notePartial(partial);  // a save that a quit signal cut short
    write(partial, "half a mix");
    run.notePartialMade(partial);
    RunJournal::writeSession(run.sessionPath(), "the session");
    run.end();
  }
  EXPECT_FALSE(QFile::exists(partial));
  RunJournal next(root(), takes);
  const EarlierRuns earlier = next.claimEarlierRuns();
  ASSERT_EQ(earlier.takes.size(), 1u);
  EXPECT_EQ(earlier.takes[0].path, kept);
  EXPECT_EQ(earlier.takes[0].trackId, 3);
  EXPECT_TRUE(earlier.sessions.empty()) << "a clean end keeps no session";
}

// A session written twice keeps only the last state. It survives a kill and a second kill after a
// claim, and `end(true)` keeps it too.
TEST_F(RunJournalTest, ASessionKeptAtTheEndOrLeftByAKillIsOfferedWithItsTakes) {
  const QString take = takes + "/rec_1.wav";
  inAKilledRun([&] {
    RunJournal run(root(), takes);
    run.noteTake(0, take, startedAt);
    write(take, takeBytes(4, 4));
    run.noteTakeMade(take);
    const bool first = RunJournal::writeSession(run.sessionPath(), "first");
    return first && RunJournal::writeSession(run.sessionPath(), "second") ? 0 : 1;
  });
  inAKilledRun([&] {
    // Placed back on its track, then killed again: it is still offered after this crash.
    RunJournal run(root(), takes);
    const EarlierRuns earlier = run.claimEarlierRuns();
    if (earlier.sessions.size() != 1 || earlier.sessions[0].state != "second") return 1;
    run.noteAnswered(take);
    // Noting the answered take again makes it this run's own, so after the second kill it is
    // offered once more.
    run.noteTake(0, take, startedAt);
    run.noteTakeMade(take);
    return 0;
  });
  {
    RunJournal run(root(), takes);
    ASSERT_EQ(run.claimEarlierRuns().takes.size(), 1u);
    RunJournal::writeSession(run.sessionPath(), "at the signal");
    run.end(true);
  }
  RunJournal last(root(), takes);
  const EarlierRuns earlier = last.claimEarlierRuns();
  ASSERT_EQ(earlier.sessions.size(), 1u);
  EXPECT_EQ(earlier.sessions[0].state, "at the signal");
  EXPECT_EQ(earlier.takes.size(), 1u);
}

}  // namespace
}  // namespace ostinel
