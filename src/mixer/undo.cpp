// Undo and redo: the history's steps applied to the state, to what plays and to the bookkeeping
// of the takes; and the names of tracks.
#include <algorithm>

#include "base/async.h"
#include "base/console.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {

void MixerNotifier::recordStep(const ProjectSnapshot& before, QString label, std::optional<Gesture> gesture) {
  if (history_.record({std::move(label), before, ProjectSnapshot::of(state_), {}, {}}, gesture))
    emit historyChanged();
}

void MixerNotifier::recordStep(HistoryStep step) {
  if (history_.record(std::move(step))) emit historyChanged();
}

void MixerNotifier::clearHistory() {
  if (!history_.canUndo() && !history_.canRedo()) return;
  history_.clear();
  emit historyChanged();
}

void MixerNotifier::renameTrack(int trackId, QString name) {
  name = name.trimmed();
  if (name.isEmpty()) name = Track::empty(trackId).name;
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(trackId, [&](const Track& t) { return t.copyWith({.name = name}); }));
  recordStep(before, QStringLiteral("Rename Track %1").arg(trackId + 1));
}

void MixerNotifier::undo() {
  if (state_.isRecording || state_.isCountInActive) {
    emit notice(QStringLiteral("Undo is not available while a take runs"));
    return;
  }
  if (const std::optional<HistoryStep> step = history_.undo()) {
    console::printLine("Undo: " + step->label.toStdString());
    applyStep(*step, true);
  }
}

void MixerNotifier::redo() {
  if (state_.isRecording || state_.isCountInActive) {
    emit notice(QStringLiteral("Redo is not available while a take runs"));
    return;
  }
  if (const std::optional<HistoryStep> step = history_.redo()) {
    console::printLine("Redo: " + step->label.toStdString());
    applyStep(*step, false);
  }
}

void MixerNotifier::applyStep(const HistoryStep& step, bool undoing) {
  const ProjectSnapshot& from = undoing ? step.after : step.before;
  const ProjectSnapshot& to = undoing ? step.before : step.after;
  const MixerState previous = state_;
  install(applyChange(state_, from, to));

  // A reset goes back to the project it left, unless that has been saved since.
  if (const auto project = projectAfterStep(step, undoing, projectIdentity()))
    markSaved(project->saved, project->path);
  // A take brought back that the project's file does not hold is unsaved work again, even if
  // a "Don't Save" or an earlier save had given it up: Quit must not delete it unasked.
  settledTakes_ -= settledButUnsaved(state_.tracks, savedDocument_, settledTakes_);

  if (state_.bpm != previous.bpm) services_.metronome.setBpm(state_.bpm);
  if (state_.beatsPerBar != previous.beatsPerBar) services_.metronome.setBeatsPerBar(state_.beatsPerBar);
  if (state_.metronomeVolume != previous.metronomeVolume)
    services_.metronome.setVolume(state_.metronomeVolume);
  if (state_.metronomeMode != previous.metronomeMode) followMetronomeMode();

  if (!tracksWithOtherAudio(from, to).empty()) {
    recalculateMaxDuration();
    // What is heard changes with the files: every track goes on from the song's frame now,
    // as after a seek (a track that lost its file falls silent, a new one joins in step).
    if (state_.isPlaying) relocate(std::nullopt);
  }
  recalculateVolumes();
  for (const Track& t : state_.tracks) {
    const auto was = std::find_if(previous.tracks.begin(), previous.tracks.end(),
                                  [&](const Track& p) { return p.id == t.id; });
    if (t.handle && was != previous.tracks.end() && was->pan != t.pan)
      async::detach(services_.playback.setPan(*t.handle, t.pan));
  }
  emit historyChanged();
}

}  // namespace ostinel
