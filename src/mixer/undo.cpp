// Undo and redo: the history's steps applied to the state, to what plays and to the bookkeeping
// of the takes.
#include <algorithm>

#include "base/async.h"
#include "base/console.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {

void MixerNotifier::undo() {
  if (state().isRecording || state().isCountInActive) {
    emit store_.notice(QStringLiteral("Undo is not available while a take runs"));
    return;
  }
  if (const std::optional<HistoryStep> step = store_.history().undo()) {
    console::printLine("Undo: " + step->label.toStdString());
    applyStep(*step, true);
  }
}

void MixerNotifier::redo() {
  if (state().isRecording || state().isCountInActive) {
    emit store_.notice(QStringLiteral("Redo is not available while a take runs"));
    return;
  }
  if (const std::optional<HistoryStep> step = store_.history().redo()) {
    console::printLine("Redo: " + step->label.toStdString());
    applyStep(*step, false);
  }
}

void MixerNotifier::applyStep(const HistoryStep& step, bool undoing) {
  const ProjectSnapshot& from = undoing ? step.after : step.before;
  const ProjectSnapshot& to = undoing ? step.before : step.after;
  const MixerState previous = state();
  store_.install(applyChange(state(), from, to));

  // A reset goes back to the project it left, unless that has been saved since.
  if (const auto left = projectAfterStep(step, undoing, project_.projectIdentity()))
    project_.markSaved(left->saved, left->path);
  // A take brought back that the project's file does not hold is unsaved work again, even if
  // a "Don't Save" or an earlier save had given it up: Quit must not delete it unasked.
  files_.settledTakes -= settledButUnsaved(state().tracks, project_.savedDocument(), files_.settledTakes);

  if (state().bpm != previous.bpm) services_.metronome.setBpm(state().bpm);
  if (state().beatsPerBar != previous.beatsPerBar) services_.metronome.setBeatsPerBar(state().beatsPerBar);
  if (state().metronomeVolume != previous.metronomeVolume)
    services_.metronome.setVolume(state().metronomeVolume);
  if (state().metronomeMode != previous.metronomeMode) transport_.followMetronomeMode();

  if (!tracksWithOtherAudio(from, to).empty()) {
    transport_.recalculateMaxDuration();
    // What is heard changes with the files: every track goes on from the song's frame now,
    // as after a seek (a track that lost its file falls silent, a new one joins in step).
    if (state().isPlaying) transport_.relocate(std::nullopt);
  }
  mix_.recalculateVolumes();
  for (const Track& t : state().tracks) {
    const auto was = std::find_if(previous.tracks.begin(), previous.tracks.end(),
                                  [&](const Track& p) { return p.id == t.id; });
    if (t.handle && was != previous.tracks.end() && was->pan != t.pan)
      async::detach(services_.playback.setPan(*t.handle, t.pan));
  }
  emit store_.historyChanged();
}

}  // namespace ostinel
