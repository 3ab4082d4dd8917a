// Clearing and loading a track, its name, and the reset.
#include <QFile>
#include <QFileInfo>

#include "base/async.h"
#include "base/console.h"
#include "mixer/project.h"
#include "mixer/project_mapping.h"

namespace ostinel {

QCoro::Task<> Project::clearTrack(int trackId) {
  for (const Track& t : std::vector<Track>(state().tracks)) {
    if (t.id == trackId && t.handle) co_await playback_.stop(*t.handle);
  }
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(store_.tracksWith(trackId, [](const Track& t) {
    return t.copyWith({.name = QStringLiteral("Track %1").arg(t.id + 1),
                       .isRecArmed = false,
                       .clearAudioFilePath = true,
                       .clearSource = true,
                       .clearHandle = true});
  }));
  transport_.recalculateMaxDuration();
  store_.recordStep(before, QStringLiteral("Clear Track %1").arg(trackId + 1));
}

QCoro::Task<> Project::loadTrackFile(int trackId, std::optional<QString> path) {
  try {
    if (!path) path = co_await filePicker_.openAudioFile();
  } catch (...) {
    console::printLine("File picker error: " + async::describe(std::current_exception()));
    co_return;
  }
  if (!path) co_return;
  // A file that must be decoded first shows how far it has come on its track.
  const auto showDecoding = [this, trackId](std::optional<int> percent) {
    std::map<int, int> loading = state().trackLoadPercent;
    if (percent)
      loading[trackId] = *percent;
    else
      loading.erase(trackId);
    store_.install(state().copyWith({.trackLoadPercent = std::move(loading)}));
  };
  const std::function<void(int)> onProgress = [showDecoding](int percent) { showDecoding(percent); };
  QString whyNot;
  const QMetaObject::Connection failure =
      connect(&playback_, &audio::Playback::loadFailed, this,
              [&whyNot, wanted = *path](const QString& failed, const QString& reason) {
                if (failed == wanted) whyNot = reason;
              });
  auto loading = playback_.loadFile(*path, onProgress);
  const audio::SoundRef sound = co_await loading;
  QObject::disconnect(failure);
  if (state().trackLoadPercent.contains(trackId)) showDecoding(std::nullopt);
  const QString name = QFileInfo(*path).fileName();
  if (!sound) {
    // The musician chose this file: a console line alone would leave the track silently empty.
    const QString message = QStringLiteral("Could not load %1: %2")
                                .arg(name, whyNot.isEmpty() ? QStringLiteral("it cannot be read") : whyNot);
    console::printLine(message.toStdString());
    emit store_.notice(message);
    co_return;
  }
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(store_.tracksWith(trackId, [&](const Track& t) {
    return t.copyWith({.name = name, .audioFilePath = *path, .source = sound});
  }));
  transport_.recalculateMaxDuration();
  store_.recordStep(before, QStringLiteral("Load %2 onto Track %1").arg(trackId + 1).arg(name));
}

QCoro::Task<> Project::resetAll() {
  co_await transport_.stop();
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  const ProjectIdentity identityBefore = projectIdentity();
  MixerState fresh = MixerState::initial();
  // The latency is the system's, not the song's: takes after a reset line up as before.
  fresh.globalLatencyCorrection = state().globalLatencyCorrection;
  store_.install(std::move(fresh));
  markSaved(documentOf(state()), std::nullopt);  // a new project, with nothing in it to lose
  metronome_.setBpm(state().bpm);
  metronome_.setBeatsPerBar(state().beatsPerBar);
  metronome_.setVolume(state().metronomeVolume);
  // Undoable like any change: the steps before it stay, and undo brings the project back
  // with its file, clean again where nothing had been changed since its save.
  store_.recordStep(
      {QStringLiteral("Reset All"), before, ProjectSnapshot::of(state()), identityBefore, projectIdentity()});
}

void Project::renameTrack(int trackId, QString name) {
  name = name.trimmed();
  if (name.isEmpty()) name = Track::empty(trackId).name;
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(
      store_.tracksWith(trackId, [&](const Track& t) { return t.copyWith({.name = name}); }));
  store_.recordStep(before, QStringLiteral("Rename Track %1").arg(trackId + 1));
}

}  // namespace ostinel
