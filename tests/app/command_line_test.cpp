#include "app/command_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/test_support.h"

namespace ostinel::shell {
namespace {

using Action = CommandLine::Action;

QString here(const QString& name) {
  return QDir::current().absoluteFilePath(name);
}

// What a start with these arguments opens: one project first, audio files in their order,
// every path made absolute (a file manager may hand over file:// addresses).
TEST(CommandLine, SortsTheGivenFilesIntoTheProjectAndTheAudioFiles) {
  struct Case {
    QStringList arguments;
    std::optional<QString> project;
    std::vector<QString> audio;
  };
  const Case cases[] = {
      {{}, std::nullopt, {}},
      {{"song.otx"}, here("song.otx"), {}},
      {{"take.wav", "/music/drums.mp3"}, std::nullopt, {here("take.wav"), "/music/drums.mp3"}},
      {{"take.flac", "../Old/SONG.OTX", "bass.opus"},
       QDir::cleanPath(here("../Old/SONG.OTX")),
       {here("take.flac"), here("bass.opus")}},
      {{"file:///music/my%20take.ogg"}, std::nullopt, {"/music/my take.ogg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parseCommandLine(QStringList{"ostinel"} + c.arguments);
    EXPECT_EQ(line.action, Action::run) << line.output.toStdString();
    EXPECT_EQ(line.files.project, c.project);
    EXPECT_EQ(line.files.audioFiles, c.audio);
  }
}

TEST(CommandLine, HelpAndVersionAnswerEvenBesideAnError) {
  struct Case {
    QStringList arguments;
    Action action;
    QString printed;  // a part of what is printed
  };
  const Case cases[] = {
      {{"--help"}, Action::showHelp, "Usage: ostinel [options] [files...]\n"},
      {{"-h"}, Action::showHelp, "Starting Ostinel while it already runs opens a second, independent window"},
      {{"--bogus", "--help", "a.otx", "b.otx"}, Action::showHelp, "--version"},
      {{"--version"}, Action::showVersion, "Ostinel " OSTINEL_VERSION "\n"},
      {{"--bogus"}, Action::fail, "Unknown option 'bogus'."},
      {{"a.otx", "take.wav", "b.otx"}, Action::fail, "Only one project can be opened at a time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parseCommandLine(QStringList{"ostinel"} + c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_TRUE(line.output.contains(c.printed)) << line.output.toStdString();
  }
}

// A file name that is not valid UTF-8 came back from the toolkit with U+FFFD in it and named
// no file: "Could not load" though it exists. It now reaches the same file under a name
// that reads the same as the toolkit shows it; every other argument is left as it is.
TEST(CommandLine, FileNamesThatAreNotUtf8StillNameTheirFiles) {
  testing::SandboxedFolders sandbox;
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  const QByteArray take = folder + "/take\xff.wav";
  const QByteArray song = folder + "/song\xc3\x28.otx";
  for (const QByteArray& path : {take, song}) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, path.constData(), static_cast<std::size_t>(path.size())), path.size());
    ::close(fd);
  }
  const QString before = QDir::currentPath();
  ASSERT_EQ(::chdir(folder.constData()), 0);
  const char* argv[] = {"ostinel", "take\xff.wav", song.constData(), "plain.wav"};
  std::optional<QTemporaryDir> links;
  const CommandLine line = parseCommandLine(argumentsKeepingBytes(4, argv, links));
  ASSERT_EQ(line.action, Action::run) << line.output.toStdString();
  ASSERT_EQ(line.files.audioFiles.size(), 2u);
  ASSERT_TRUE(line.files.project);
  for (const auto& [given, bytes] : std::vector<std::pair<QString, QByteArray>>{
           {line.files.audioFiles[0], take}, {*line.files.project, song}}) {
    QFile file(given);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << given.toStdString();
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(QFileInfo(given).fileName(), QFileInfo(QFile::decodeName(bytes)).fileName());
  }
  EXPECT_EQ(line.files.audioFiles[1], dir.filePath("plain.wav"));
  QDir::setCurrent(before);
  const QString linkFolder = links->path();
  links.reset();
  EXPECT_FALSE(QFileInfo::exists(linkFolder)) << "the links go with the run";
  EXPECT_EQ(::access(take.constData(), F_OK), 0) << "the files stay";
  EXPECT_EQ(::access(song.constData(), F_OK), 0);
}

}  // namespace
}  // namespace ostinel::shell
