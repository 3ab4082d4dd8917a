#include "project/session_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "base/known_folders.h"
#include "project/project_test_support.h"

namespace ostinel::project {
namespace {

// The user's own files, beside the documents folder as a real home has them.
class SessionRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(music_);
    QDir().mkpath(documents_);
    testing::writeFile(music_ + "/song.wav", testing::Bytes(100, 's'));
    testing::writeFile(music_ + "/other.wav", testing::Bytes(50, 'o'));
  }
  // A session folder left by a killed load whose record holds `lines`.
  QString plantSession(const QString& name, const QStringList& lines) {
    const QString folder = documents_ + "/" + name;
    QDir().mkpath(folder);
    QFile record(folder + "/.ostinel-unpacking");
    record.open(QIODevice::WriteOnly);
    for (const QString& line : lines) record.write(line.toUtf8() + '\n');
    return folder;
  }
  void expectMusicUntouched() {
    EXPECT_EQ(testing::readAll(music_ + "/song.wav"), QByteArray(100, 's'));
    EXPECT_EQ(testing::readAll(music_ + "/other.wav"), QByteArray(50, 'o'));
    EXPECT_EQ(QDir(music_).entryList(QDir::Files, QDir::Name), (QStringList{"other.wav", "song.wav"}));
  }

  testing::SandboxedFolders sandbox_;
  testing::LogCapture log_;
  QString documents_ = known_folders::documents();
  QString music_ = sandbox_.path() + "/Music";
};

// Records are read back after a crash, from a folder a sync tool or another program may
// have changed: a name that leads anywhere but to a plain file below the session folder is
// never followed, only logged.
TEST_F(SessionRecordTest, PlantedRecordLinesLeaveEveryUserFileByteForByte) {
  struct Case {
    const char* what;
    QString line;
  };
  const QString session = documents_ + "/session_5";
  QDir().mkpath(session);
  QFile::link(music_, session + "/linked");
  QFile::link(music_ + "/song.wav", session + "/link.wav");
  QDir().mkpath(session + "/sub");
  const std::vector<Case> cases = {
      {"out by ..", "../../Music/song.wav"},    {"out by .. inside a name", "sub/../../../Music/other.wav"},
      {"absolute", music_ + "/song.wav"},       {"through a linked folder", "linked/song.wav"},
      {"a link to a user's file", "link.wav"},  {"an empty part", "sub//../../../Music/song.wav"},
      {"a dot part", "./../../Music/song.wav"},
  };
  QStringList lines;
  for (const Case& c : cases) lines << QString::fromUtf8(QUrl::toPercentEncoding(c.line));
  lines << "mine.wav";
  testing::writeFile(session + "/mine.wav", testing::Bytes(4, 'm'));
  plantSession("session_5", lines);

  removeAbandonedSessions(documents_);

  expectMusicUntouched();
  EXPECT_FALSE(QFileInfo::exists(session + "/mine.wav")) << "a name the record rightly holds goes";
  EXPECT_TRUE(QFileInfo(session + "/link.wav").isSymLink()) << "a link is not a file it wrote";
  EXPECT_TRUE(QFileInfo(session + "/linked").isSymLink());
  EXPECT_FALSE(QFileInfo::exists(session + "/.ostinel-unpacking"));
  const auto logged = log_.lines();
  for (const Case& c : cases) {
    const auto mentions = std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
      return line.rfind("WARNING Ignored '" + c.line.toStdString() + "'", 0) == 0;
    });
    EXPECT_EQ(mentions, 1) << c.what;
  }
  removeAbandonedSessions(documents_);
  EXPECT_EQ(log_.lines().size(), logged.size()) << "the record is gone, nothing is logged again";
}

// A folder named like a session that is a link (to the user's music, say) is never entered,
// even when a record lies at its end.
TEST_F(SessionRecordTest, ASessionFolderThatIsALinkIsNotFollowed) {
  const std::string record = "song.wav\nother.wav\n";
  testing::writeFile(music_ + "/.ostinel-unpacking", testing::Bytes(record.begin(), record.end()));
  ASSERT_TRUE(QFile::link(music_, documents_ + "/session_9"));
  removeAbandonedSessions(documents_);
  expectMusicUntouched();
  EXPECT_TRUE(QFileInfo::exists(music_ + "/.ostinel-unpacking"));
}

// The folders a recorded name made are removed once empty, but never above the session.
TEST_F(SessionRecordTest, EmptiedFoldersAreRemovedOnlyInsideTheSession) {
  const QString session = plantSession("session_6", {"deep/er/take.wav", "../Music/song.wav"});
  QDir().mkpath(session + "/deep/er");
  testing::writeFile(session + "/deep/er/take.wav", testing::Bytes(3, 't'));
  QFile::remove(music_ + "/other.wav");
  QFile::remove(music_ + "/song.wav");
  QDir().mkpath(documents_ + "/Music");  // what "../Music" names, empty
  removeAbandonedSessions(documents_);
  EXPECT_FALSE(QFileInfo::exists(session)) << "the session emptied, then went";
  EXPECT_TRUE(QFileInfo(documents_ + "/Music").isDir());
  EXPECT_TRUE(QFileInfo(documents_).isDir());
}

}  // namespace
}  // namespace ostinel::project
