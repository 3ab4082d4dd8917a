#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QDir>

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

}  // namespace
}  // namespace ostinel::shell
