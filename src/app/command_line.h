#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "mixer/given_files.h"

namespace ostinel::shell {

// What the program is asked to do by its arguments.
struct CommandLine {
  enum class Action {
    run,          // start, then open `files`
    showHelp,     // print `output` and end
    showVersion,  // print `output` and end
    fail,         // print `output` (the error) and end with code 2
  };
  Action action = Action::run;
  QString output;
  GivenFiles files;  // absolute paths
};

// `arguments` as the program received them, its own name first. "--help" and "--version"
// win over any error, so they answer even beside the toolkit's own options. A ".otx" file
// (any letter case) is the project, at most one; every other file is audio for a track.
CommandLine parseCommandLine(const QStringList& arguments);

// The arguments as the program received them, its own name first. Qt keeps text, not
// bytes: a file name that is not valid UTF-8 would come back with U+FFFD in it and name no
// file at all. Each such argument becomes a symbolic link in `links` (created in the
// temporary folder on first need; it goes when the caller drops it) that bears the
// readable form of the name and leads to the file by its own bytes.
QStringList argumentsKeepingBytes(int argc, const char* const* argv, std::optional<QTemporaryDir>& links);

}  // namespace ostinel::shell
