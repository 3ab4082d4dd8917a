// Arming, mute, solo, levels, pan, clearing and loading a track, and the reset.
#include <QFile>
#include <QFileInfo>

#include "base/async.h"
#include "base/console.h"
#include "mixer/mixer_notifier.h"
#include "mixer/project_mapping.h"

namespace ostinel {

// Arming is a radio choice: the toggled track flips and every other track is disarmed, so at most
// one stays armed. No undo step is recorded for it.
void MixerNotifier::toggleRecArm(int trackId) {
  // A take's track is fixed when it starts: a stray key must not move it onto another track.
  if (state_.isRecording || state_.isCountInActive) {
    console::printLine("Arming ignored during a take (track " + std::to_string(trackId) + ")");
    emit notice(QStringLiteral("Arming is locked while a take runs"));
    return;
  }
  std::vector<Track> tracks = state_.tracks;
  // For example, with track 0 armed, toggling 2 arms 2 and disarms 0; toggling 2 again leaves none
  // armed.
  for (Track& t : tracks) t = t.copyWith({.isRecArmed = t.id == trackId ? !t.isRecArmed : false});
  installTracks(std::move(tracks));
}

void MixerNotifier::toggleMute(int trackId) {
  // The snapshot is taken before the change so that undo can restore it.
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(trackId, [](const Track& t) { return t.copyWith({.isMuted = !t.isMuted}); }));
  // This pushes the new gains to every playing voice, because a mute changes that track's
  // effective gain.
  recalculateVolumes();
  // The label reads the track at index trackId from the state just installed. An id out of range
  // reads as not muted and gives "Unmute".
  const bool muted = trackId >= 0 && trackId < static_cast<int>(state_.tracks.size()) &&
                     state_.tracks[static_cast<std::size_t>(trackId)].isMuted;
  // The label is 1-based: trackId 2 gives "Mute Track 3".
  recordStep(before,
             (muted ? QStringLiteral("Mute Track %1") : QStringLiteral("Unmute Track %1")).arg(trackId + 1));
}

void MixerNotifier::toggleSolo(int trackId) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(trackId, [](const Track& t) { return t.copyWith({.isSoloed = !t.isSoloed}); }));
  // A solo can silence or restore every other track, so all playing voices get new gains.
  recalculateVolumes();
  const bool soloed = trackId >= 0 && trackId < static_cast<int>(state_.tracks.size()) &&
                      state_.tracks[static_cast<std::size_t>(trackId)].isSoloed;
  recordStep(before,
             (soloed ? QStringLiteral("Solo Track %1") : QStringLiteral("Unsolo Track %1")).arg(trackId + 1));
}

void MixerNotifier::updateVolume(int trackId, double volume) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(trackId, [volume](const Track& t) { return t.copyWith({.volume = volume}); }));
  recalculateVolumes();
  recordStep(before, QStringLiteral("Volume of Track %1").arg(trackId + 1),
             Gesture{Gesture::Kind::volume, trackId});
}

// Pan is not part of the effective gain, so unlike volume it is sent only to the changed track's
// running voice, without waiting.
void MixerNotifier::updatePan(int trackId, double pan) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(trackId, [pan](const Track& t) { return t.copyWith({.pan = pan}); }));
  for (const Track& t : state_.tracks) {
    if (t.id == trackId && t.handle) async::detach(services_.playback.setPan(*t.handle, pan));
  }
  recordStep(before, QStringLiteral("Pan of Track %1").arg(trackId + 1),
             Gesture{Gesture::Kind::pan, trackId});
}

void MixerNotifier::setMasterVolume(double volume) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  // The master multiplies every voice's gain, so all voices are recalculated after it.
  install(state_.copyWith({.masterVolume = volume}));
  recalculateVolumes();
  recordStep(before, QStringLiteral("Master volume"), Gesture{Gesture::Kind::masterVolume});
}

// Each playing voice gets its effective gain times the master volume. For example, volume 0.8 and
// master 0.5 give 0.4, or 0 while another track is soloed. Tracks without a handle are not playing
// and are skipped.
void MixerNotifier::recalculateVolumes() {
  const bool soloActive = anySoloed(state_.tracks);
  for (const Track& t : state_.tracks) {
    if (!t.handle) continue;
    async::detach(
        services_.playback.setVolume(*t.handle, effectiveGain(t, soloActive) * state_.masterVolume));
  }
}

QCoro::Task<> MixerNotifier::clearTrack(int trackId) {
  // The loop walks a copy because the state may be replaced while a stop is awaited.
  for (const Track& t : std::vector<Track>(state_.tracks)) {
    if (t.id == trackId && t.handle) co_await services_.playback.stop(*t.handle);
  }
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  // The slot goes back to its default name, id 0 giving "Track 1", and loses its audio, handle and
  // arming.
  installTracks(tracksWith(trackId, [](const Track& t) {
    return t.copyWith({.name = QStringLiteral("Track %1").arg(t.id + 1),
                       .isRecArmed = false,
                       .clearAudioFilePath = true,
                       .clearSource = true,
                       .clearHandle = true});
  }));
  // The song's length becomes the longest sound still loaded, or zero when none is left.
  recalculateMaxDuration();
  recordStep(before, QStringLiteral("Clear Track %1").arg(trackId + 1));
}

QCoro::Task<> MixerNotifier::loadTrackFile(int trackId, std::optional<QString> path) {
  try {
    // A path given by the caller skips the picker; a picker that returns none ends the load with
    // no change.
    if (!path) path = co_await services_.filePicker.openAudioFile();
  } catch (...) {
    console::printLine("File picker error: " + async::describe(std::current_exception()));
    co_return;
  }
  if (!path) co_return;
  // A file that must be decoded first shows how far it has come on its track.
  const auto showDecoding = [this, trackId](std::optional<int> percent) {
    std::map<int, int> loading = state_.trackLoadPercent;
    if (percent)
      loading[trackId] = *percent;
    else
      loading.erase(trackId);
    install(state_.copyWith({.trackLoadPercent = std::move(loading)}));
  };
  const std::function<void(int)> onProgress = [showDecoding](int percent) { showDecoding(percent); };
  QString whyNot;
  // The handler writes to a local by reference, so it is disconnected right after the load is
  // awaited. Only a failure reported for this exact path is kept.
  const QMetaObject::Connection failure =
      connect(&services_.playback, &audio::Playback::loadFailed, this,
              [&whyNot, wanted = *path](const QString& failed, const QString& reason) {
                if (failed == wanted) whyNot = reason;
              });
  auto loading = services_.playback.loadFile(*path, onProgress);
  const audio::SoundRef sound = co_await loading;
  QObject::disconnect(failure);
  // A file that reported decode progress has its track's entry removed whether the load succeeded
  // or failed.
  if (state_.trackLoadPercent.contains(trackId)) showDecoding(std::nullopt);
  const QString name = QFileInfo(*path).fileName();
  if (!sound) {
    // The musician chose this file: a console line alone would leave the track silently empty.
    const QString message = QStringLiteral("Could not load %1: %2")
                                .arg(name, whyNot.isEmpty() ? QStringLiteral("it cannot be read") : whyNot);
    console::printLine(message.toStdString());
    emit notice(message);
    co_return;
  }
  // The snapshot comes only after a successful load, so a failed load records no undo step.
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(trackId, [&](const Track& t) {
    return t.copyWith({.name = name, .audioFilePath = *path, .source = sound});
  }));
  recalculateMaxDuration();
  // %1 is filled first: trackId 0 and "bass.wav" give "Load bass.wav onto Track 1".
  recordStep(before, QStringLiteral("Load %2 onto Track %1").arg(trackId + 1).arg(name));
}

QCoro::Task<> MixerNotifier::resetAll() {
  // Playback or a take is stopped first, so no voice handle survives into the fresh state.
  co_await stop();
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  const ProjectIdentity identityBefore = projectIdentity();
  MixerState fresh = build();
  // The latency is the system's, not the song's: takes after a reset line up as before.
  fresh.globalLatencyCorrection = state_.globalLatencyCorrection;
  install(std::move(fresh));
  markSaved(documentOf(state_), std::nullopt);  // a new project, with nothing in it to lose
  // The metronome service is set directly from the fresh state's tempo, meter and volume.
  services_.metronome.setBpm(state_.bpm);
  services_.metronome.setBeatsPerBar(state_.beatsPerBar);
  services_.metronome.setVolume(state_.metronomeVolume);
  // Undoable like any change: the steps before it stay, and undo brings the project back
  // with its file, clean again where nothing had been changed since its save.
  recordStep(
      {QStringLiteral("Reset All"), before, ProjectSnapshot::of(state_), identityBefore, projectIdentity()});
}

// A missing file is ignored, and a failed removal is only logged, never thrown.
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
