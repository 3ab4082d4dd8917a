// The clean exit: what this run wrote is kept or deleted, and the services end.
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "base/async.h"
#include "base/console.h"
#include "base/known_folders.h"
#include "mixer/mixer_notifier.h"
#include "mixer/project_mapping.h"
#include "mixer/session_state.h"

namespace ostinel {
QCoro::Task<> MixerNotifier::cleanupAndExit(UnsavedWork unsaved) {
  console::printLine("Cleaning up and exiting...");
  if (autosaveTimer_) autosaveTimer_->stop();
  co_await transport_.stop();                // a running take ends and lands on its track
  co_await services_.recorder.closeInput();  // the microphone, open while a track was armed
  // A write still under way puts back nothing the end removes, and ends before the program
  // does, so that no wait is left hanging at the exit.
  sessionOpen_->store(false);
  while (autosaving_ > 0) {
    const auto ended = co_await qCoro(this, &MixerNotifier::autosaveEnded, std::chrono::seconds(5));
    if (!ended) break;
  }
  if (unsaved == UnsavedWork::keepSession) {
    // Nothing is deleted: the next start offers the whole session, as after a crash.
    try {
      if (RunJournal::writeSession(files_.journal().sessionPath(), encodeSession(documentOf(state())))) {
        console::printLine("Session kept for the next start.");
      }
    } catch (...) {
      console::printLine("Session autosave failed: " + async::describe(std::current_exception()));
    }
  } else {
    for (const QString& take : QStringList(files_.ownTakes.values())) {
      if (unsaved != UnsavedWork::discard && !files_.settledTakes.contains(take))
        continue;  // offered at the next start
      co_await deleteFile(take);
      if (RunJournal* journal = files_.journalIfMade()) journal->noteTakeDone(take);
    }
    // What was unpacked is in the project it came from, whichever tracks still hold it.
    for (const QString& file : QStringList(files_.unpackedFiles.values())) {
      if (files_.isProgramsOwnFile(file)) co_await deleteFile(file);
    }
    for (const QString& folder : files_.ownFolders) QDir().rmdir(folder);  // only once nothing is left in it
  }
  if (RunJournal* journal = files_.journalIfMade()) journal->end(unsaved == UnsavedWork::keepSession);
  transport_.cancelAutoStop();
  takes_.stopInputLevel();
  services_.metronome.dispose();
  async::detach(services_.playback.dispose());
  console::printLine("Cleanup finished. Exiting.");
  services_.exitProcess(0);
}

QCoro::Task<> MixerNotifier::deleteFile(QString path) {
  QFile file(path);
  if (file.exists()) {
    if (file.remove()) {
      console::printLine("Deleted file: " + path.toStdString());
    } else {
      console::printLine("Error deleting file " + path.toStdString() + ": " +
                         file.errorString().toStdString());
    }
  }
  co_return;
}

}  // namespace ostinel
