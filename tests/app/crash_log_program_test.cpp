// The real program, made to crash by its test-only trigger, leaves its crash log where the
// user's session keeps the desktop.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

namespace ostinel {
namespace {

// One desktop layout to simulate. It holds a label for the trace, a step that builds folders or
// sets variables under the fresh home, and the log's expected path.
struct Place {
  const char* name;
  std::function<void(const QString& home, QProcessEnvironment& env)> prepare;
  QString log;  // where the record must land, relative to the home folder
};

// Collects every crash log anywhere under the folder, hidden files included, as relative paths
// joined by spaces. A stray second copy therefore also fails the equality check.
QString crashLogsUnder(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, {"Ostinel_Crash.log"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
  return found.join(' ');
}

TEST(CrashLogOfTheProgram, ARealCrashIsRecordedOnTheDesktopTheSessionReports) {
  const Place places[] = {
      {"the Windows-style profile where USERPROFILE is set",
       [](const QString& home, QProcessEnvironment& env) {
         QDir().mkpath(home + "/Profile/Desktop");
         env.insert("USERPROFILE", home + "/Profile");
       },
       "Profile/Desktop/Ostinel_Crash.log"},
      {"the XDG desktop folder",
       [](const QString& home, QProcessEnvironment&) {
         QDir().mkpath(home + "/.config");
         QDir().mkpath(home + "/Schreibtisch");
         QFile dirs(home + "/.config/user-dirs.dirs");
         ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
         dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
       },
       "Schreibtisch/Ostinel_Crash.log"},
      {"the home folder when there is no desktop folder", [](const QString&, QProcessEnvironment&) {},
       "Ostinel_Crash.log"},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that the machine's own USERPROFILE cannot steer the log; only the first case sets
    // it again.
    env.remove("USERPROFILE");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Set on every run, this makes the program crash. The offscreen platform lets it start without
    // a display.
    env.insert("OSTINEL_TEST_CRASH", "1");
    place.prepare(home.path(), env);

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.start(OSTINEL_PROGRAM, {});
    // Waits up to 60 s, so a program that keeps running fails here instead of hanging the suite.
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not crash";
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(crashLogsUnder(home.path()), place.log);
    QFile log(home.path() + "/" + place.log);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString record = QString::fromUtf8(log.readAll());
    // Each record opens with a blank line, which keeps appended records apart.
    EXPECT_TRUE(record.startsWith("\n--- CRASH AT ")) << record.toStdString();
    EXPECT_TRUE(record.contains(" ---\nFatal signal SIGSEGV (segmentation fault)\n")) << record.toStdString();
  }
}

}  // namespace
}  // namespace ostinel
