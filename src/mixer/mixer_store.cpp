/*
 * Holds the one state and its undo history: install replaces the state, runs the followers in
 * order, then emits stateChanged.
 */
#include "mixer/mixer_store.h"

namespace ostinel {

void MixerStore::install(MixerState next) {
  state_ = std::move(next);
  // Followers see the new state before any view hears stateChanged.
  for (const auto& follower : followers_) follower();
  emit stateChanged();
}

void MixerStore::installTracks(std::vector<Track> tracks) {
  install(state_.copyWith({.tracks = std::move(tracks)}));
}

// An id that matches no track gives an unchanged copy.
std::vector<Track> MixerStore::tracksWith(int id, const std::function<Track(const Track&)>& change) const {
  std::vector<Track> tracks = state_.tracks;
  for (Track& track : tracks) {
    if (track.id == id) track = change(track);
  }
  return tracks;
}

void MixerStore::recordStep(const ProjectSnapshot& before, QString label, std::optional<Gesture> gesture) {
  // The step's after-snapshot is the state now, so this runs after the change was installed; the
  // signal goes only when record reports a change.
  if (history_.record({std::move(label), before, ProjectSnapshot::of(state_), {}, {}}, gesture))
    emit historyChanged();
}

void MixerStore::recordStep(HistoryStep step) {
  if (history_.record(std::move(step))) emit historyChanged();
}

void MixerStore::clearHistory() {
  // An already empty history emits nothing.
  if (!history_.canUndo() && !history_.canRedo()) return;
  history_.clear();
  emit historyChanged();
}

}  // namespace ostinel
