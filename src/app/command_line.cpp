#include "app/command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUrl>

namespace ostinel::shell {
namespace {

const QString kDescription = QStringLiteral(
    "A simple multi-track recorder for musicians.\n"
    "\n"
    "Opens the given project (.otx) as LOAD does, and puts the given audio files\n"
    "(WAV, FLAC, Ogg, Opus, MP3) on the first free tracks, in order.\n"
    "Starting Ostinel while it already runs opens a second, independent window;\n"
    "the running one is not touched.");

// A path as given, or a file manager's file:// address, made absolute.
QString absolutePath(const QString& argument) {
  const QUrl url(argument);
  const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
  return QFileInfo(path).absoluteFilePath();
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  // Not the parser's own help option: it prints a placeholder for the program's name before
  // the toolkit starts, and offers a --help-all that would start the program instead.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help and exits."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Displays the version and exits."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("files"),
                               QStringLiteral("One project (.otx) and/or audio files to open."),
                               QStringLiteral("[files...]"));
  const bool parsed = parser.parse(arguments);

  CommandLine result;
  if (parser.isSet(help)) {
    result.action = CommandLine::Action::showHelp;
    result.output =
        QStringLiteral("Usage: ostinel [options] [files...]\n") + parser.helpText().section('\n', 1);
  } else if (parser.isSet(version)) {
    result.action = CommandLine::Action::showVersion;
    result.output = QStringLiteral("Ostinel %1\n").arg(QStringLiteral(OSTINEL_VERSION));
  } else if (!parsed) {
    result.action = CommandLine::Action::fail;
    result.output = parser.errorText();
  } else {
    for (const QString& argument : parser.positionalArguments()) {
      const QString path = absolutePath(argument);
      if (!path.endsWith(QStringLiteral(".otx"), Qt::CaseInsensitive)) {
        result.files.audioFiles.push_back(path);
      } else if (result.files.project) {
        result.action = CommandLine::Action::fail;
        result.output = QStringLiteral("Only one project can be opened at a time.");
      } else {
        result.files.project = path;
      }
    }
  }
  if (result.action == CommandLine::Action::fail) {
    result.output += QStringLiteral("\nTry '--help' for more information.\n");
  }
  return result;
}

}  // namespace ostinel::shell
