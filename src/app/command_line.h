#pragma once

#include <QString>
#include <QStringList>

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

}  // namespace ostinel::shell
