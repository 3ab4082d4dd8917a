#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace ostinel {

class MixerNotifier;
class ProjectView;

// The files the program was started with (its command line, a file manager's "open with").
struct GivenFiles {
  std::optional<QString> project;   // loaded first
  std::vector<QString> audioFiles;  // then each onto the first track without audio
};

// Opens `files` through the controller's own actions: the project as LOAD does it (same
// messages and errors), each audio file as a track's file loader does. A file that finds no
// free track is reported with a message over `view`; one that cannot be loaded is reported
// by the loader, with the reason (MixerStore::notice).
QCoro::Task<> openGivenFiles(MixerNotifier& mixer, ProjectView& view, GivenFiles files);

}  // namespace ostinel
