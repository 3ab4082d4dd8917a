#include "app/command_line.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <climits>

#include "base/known_folders.h"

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

// `argument` as an absolute path of bytes, the current folder's before a relative one.
QByteArray absoluteBytes(const QByteArray& argument) {
  if (argument.startsWith('/')) return argument;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return argument;
  return QByteArray(here) + '/' + argument;
}

// A link with a readable name that leads to the file named by `argument`'s bytes, or the
// argument as text when no link can be made (it then names no file, as before).
QString readableLink(const QByteArray& argument, std::optional<QTemporaryDir>& links, int number) {
  const QString text = QFile::decodeName(argument);
  if (!links) links.emplace(known_folders::temporary() + QStringLiteral("/ostinel_arguments_XXXXXX"));
  if (!links->isValid()) return text;
  // A folder of its own for each, so that two names that read the same stay apart.
  const QString folder = links->filePath(QString::number(number));
  const QString name = QFileInfo(text).fileName();
  if (!QDir().mkdir(folder) || name.isEmpty()) return text;
  const QString link = folder + QLatin1Char('/') + name;
  if (::symlink(absoluteBytes(argument).constData(), QFile::encodeName(link).constData()) != 0) return text;
  return link;
}

}  // namespace

QStringList argumentsKeepingBytes(int argc, const char* const* argv, std::optional<QTemporaryDir>& links) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    const QByteArray bytes(argv[i]);
    const QString text = QFile::decodeName(bytes);
    const bool keepsItsBytes = QFile::encodeName(text) == bytes;
    arguments << (keepsItsBytes || i == 0 ? text : readableLink(bytes, links, i));
  }
  return arguments;
}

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
