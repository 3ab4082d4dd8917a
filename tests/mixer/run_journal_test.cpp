#include "mixer/run_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "dsp/wav_format.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

// Runs `work` in a child process that then dies without any clean-up, as a killed program;
// what `work` answers is the child's exit code.
void inAKilledRun(const std::function<int()>& work) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(work());
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A take as a killed recording leaves it: the header still says `declared` bytes of audio,
// the file holds `actual` (stereo, 16 bits, 44100 Hz).
QByteArray takeBytes(std::uint32_t declared, int actual) {
  const auto header = dsp::canonicalWavHeader(declared, 44100, 2);
  return QByteArray(reinterpret_cast<const char*>(header.data()), 44) + QByteArray(actual, '\x01');
}

class RunJournalTest : public ::testing::Test {
 protected:
  QString root() const { return sandbox.path() + "/runs"; }
  QStringList runFolders() const { return QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

  testing::SandboxedFolders sandbox;
  const QString takes = sandbox.path() + "/support";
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
    RunJournal run(root());
    run.noteTake(2, take, startedAt);
    write(take, takeBytes(44100, 44100 * 4 + 3));  // one second, and a torn last frame
    run.noteTake(5, empty, startedAt);
    write(empty, takeBytes(0, 0));
    run.noteTake(6, foreign, startedAt);
    write(foreign, "not a WAV file at all, but long enough for a header");
    run.notePartial(partial);
    write(partial, "half");
    write(run.temporaryPath("temp_project.otx"), "half an archive");
    return 0;
  });
  ASSERT_EQ(runFolders().size(), 1u);
  const QString dead = runFolders().front();

  RunJournal next(root());
  const auto offers = next.claimEarlierRuns();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0], (RecoveredTake{take, 2, startedAt, 1s}));
  const QByteArray repaired = read(take);
  EXPECT_EQ(repaired.mid(40, 4), QByteArray::fromHex("10b10200")) << "the header covers all whole frames";
  EXPECT_FALSE(QFile::exists(empty)) << "a take without any sound holds nothing to offer";
  EXPECT_EQ(read(foreign), "not a WAV file at all, but long enough for a header");
  EXPECT_FALSE(QFile::exists(partial));
  EXPECT_EQ(read(users), "the user's");
  EXPECT_FALSE(runFolders().contains(dead)) << "the dead run's folder goes, temporaries and all";
  EXPECT_EQ(runFolders().size(), 1u) << "only this run's folder, which holds the offer";
  EXPECT_TRUE(next.claimEarlierRuns().empty()) << "this run's own offers are not claimed by itself";
}

TEST_F(RunJournalTest, AnOfferLastsUntilAnsweredEvenThroughAnotherCrash) {
  const QString first = takes + "/rec_1.wav";
  const QString second = takes + "/rec_2.wav";
  inAKilledRun([&] {
    RunJournal run(root());
    for (const QString& path : {first, second}) {
      run.noteTake(0, path, startedAt);
      write(path, takeBytes(4, 4));
    }
    return 0;
  });
  inAKilledRun([&] {
    RunJournal run(root());
    const auto offered = run.claimEarlierRuns().size();
    run.noteAnswered(first);
    return offered == 2 ? 0 : 1;
  });
  RunJournal third(root());
  const auto offers = third.claimEarlierRuns();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].path, second);
  third.noteAnswered(second);
  third.endCleanly();
  EXPECT_TRUE(runFolders().isEmpty());
  EXPECT_TRUE(RunJournal(root()).claimEarlierRuns().empty());
  EXPECT_TRUE(QFile::exists(first) && QFile::exists(second)) << "answering alone deletes nothing";
}

TEST_F(RunJournalTest, ARunThatIsStillGoingIsNeverClaimed) {
  RunJournal running(root());
  const QString take = takes + "/rec_1.wav";
  running.noteTake(1, take, startedAt);
  write(take, takeBytes(4, 4));
  RunJournal other(root());
  EXPECT_TRUE(other.claimEarlierRuns().empty());
  EXPECT_TRUE(QFile::exists(take));
  EXPECT_EQ(runFolders().size(), 1u);
}

}  // namespace
}  // namespace ostinel
