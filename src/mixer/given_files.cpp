/*
 * Opens the files given at start through the controller's own actions: the project first, then
 * each audio file onto the first track in the state's order that holds no audio. A file that finds
 * no such track is reported and skipped, and the remaining files are still tried.
 */
#include "mixer/given_files.h"

#include <QFileInfo>

#include "base/console.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {
namespace {

constexpr Millis kMessageTime{4000};

std::optional<int> firstFreeTrack(const MixerState& state) {
  for (const Track& t : state.tracks) {
    if (!t.hasAudio()) return t.id;
  }
  return std::nullopt;
}

void report(ProjectView& view, const QString& message) {
  console::printLine(message.toStdString());
  if (view.isShown()) view.showMessage(message, kMessageTime);
}

}  // namespace

QCoro::Task<> openGivenFiles(MixerNotifier& mixer, ProjectView& view, GivenFiles files) {
  if (files.project) {
    const std::optional<QString> project = files.project;
    co_await mixer.project().loadProject(view, project);
  }
  for (const QString& path : files.audioFiles) {
    const QString name = QFileInfo(path).fileName();
    // The free track is looked up again for each file, because the load before has just filled
    // one. With tracks 0 and 2 empty, the first file goes to 0 and the second to 2.
    const std::optional<int> track = firstFreeTrack(mixer.store().state());
    if (!track) {
      report(view, QStringLiteral("No free track for ") + name);
      continue;
    }
    const std::optional<QString> file = path;
    co_await mixer.project().loadTrackFile(*track, file);  // a file that does not load says why itself
  }
}

}  // namespace ostinel
