/*
 * Builds undo steps from two snapshots of what a project holds, taken before and after a change.
 * Undo and redo apply only the fields that differ between the two snapshots, so later edits to
 * other fields survive. History keeps the steps in a deque with a done count and merges
 * consecutive steps of one drag. Helper functions find which tracks' sounds a step swaps, which
 * project a step returns to, and which settled takes become unsaved again.
 */
#include "mixer/history.h"

#include <algorithm>

namespace ostinel {
namespace {

// Enough for a long session of edits; the oldest go first. Each step holds two snapshots of
// a few hundred bytes and shares the sounds with the tracks and the other steps.
constexpr std::size_t kMaxSteps = 500;

// Linear search by id; null when the snapshot has no such track.
const ProjectSnapshot::TrackEntry* entryOf(const ProjectSnapshot& snapshot, int id) {
  const auto it = std::find_if(snapshot.tracks.begin(), snapshot.tracks.end(),
                               [id](const ProjectSnapshot::TrackEntry& p) { return p.id == id; });
  return it == snapshot.tracks.end() ? nullptr : &*it;
}

template <typename T>
void follow(T& field, const T& from, const T& to) {
  // Only a field the change touched is set. Undoing a volume step from 0.5 to 0.8 leaves a pan
  // moved since, because the pan has the same value in both snapshots.
  if (from != to) field = to;
}

Track changed(const Track& track, const ProjectSnapshot::TrackEntry& from,
              const ProjectSnapshot::TrackEntry& to) {
  Track t = track;
  follow(t.name, from.name, to.name);
  follow(t.volume, from.volume, to.volume);
  follow(t.pan, from.pan, to.pan);
  follow(t.isMuted, from.isMuted, to.isMuted);
  follow(t.isSoloed, from.isSoloed, to.isSoloed);
  follow(t.latencyCorrection, from.latencyCorrection, to.latencyCorrection);
  // The file and its sound go together: one never changes without the other.
  if (from.audioFilePath != to.audioFilePath || from.source != to.source) {
    t.audioFilePath = to.audioFilePath;
    t.source = to.source;
  }
  return t;
}

}  // namespace

ProjectSnapshot ProjectSnapshot::of(const MixerState& state) {
  ProjectSnapshot s;
  s.tracks.reserve(state.tracks.size());
  for (const Track& t : state.tracks) {
    s.tracks.push_back({t.id, t.name, t.volume, t.pan, t.isMuted, t.isSoloed, t.audioFilePath, t.source,
                        t.latencyCorrection});
  }
  s.bpm = state.bpm;
  s.beatsPerBar = state.beatsPerBar;
  s.masterVolume = state.masterVolume;
  s.countInBeats = state.countInBeats;
  s.countInBars = state.countInBars;
  s.metronomeMode = state.metronomeMode;
  s.metronomeVolume = state.metronomeVolume;
  return s;
}

MixerState applyChange(const MixerState& state, const ProjectSnapshot& from, const ProjectSnapshot& to) {
  MixerState s = state;
  for (Track& track : s.tracks) {
    const auto* before = entryOf(from, track.id);
    const auto* after = entryOf(to, track.id);
    // A track missing from either snapshot is left as the state has it.
    if (before && after) track = changed(track, *before, *after);
  }
  follow(s.bpm, from.bpm, to.bpm);
  follow(s.beatsPerBar, from.beatsPerBar, to.beatsPerBar);
  follow(s.masterVolume, from.masterVolume, to.masterVolume);
  follow(s.countInBeats, from.countInBeats, to.countInBeats);
  follow(s.countInBars, from.countInBars, to.countInBars);
  follow(s.metronomeMode, from.metronomeMode, to.metronomeMode);
  follow(s.metronomeVolume, from.metronomeVolume, to.metronomeVolume);
  return s;
}

std::vector<int> tracksWithOtherAudio(const ProjectSnapshot& a, const ProjectSnapshot& b) {
  std::vector<int> ids;
  for (const auto& entry : a.tracks) {
    const auto* other = entryOf(b, entry.id);
    // A track absent from `b` counts as changed.
    if (!other || other->audioFilePath != entry.audioFilePath || other->source != entry.source)
      ids.push_back(entry.id);
  }
  return ids;
}

std::optional<ProjectIdentity> projectAfterStep(const HistoryStep& step, bool undoing,
                                                const ProjectIdentity& now) {
  const std::optional<ProjectIdentity>& leaving = undoing ? step.identityAfter : step.identityBefore;
  const std::optional<ProjectIdentity>& going = undoing ? step.identityBefore : step.identityAfter;
  // Undoing a step that went from A to B while the screen still shows B yields A. If the project
  // has since been saved as C, nothing is returned.
  if (!leaving || !going || now != *leaving) return std::nullopt;
  return going;
}

QSet<QString> settledButUnsaved(const std::vector<Track>& tracks, const project::ProjectDocument& saved,
                                const QSet<QString>& settled) {
  QSet<QString> result;
  for (const Track& t : tracks) {
    // Only tracks with a file that is in `settled` are considered; the others are never unsaved
    // takes.
    if (!t.audioFilePath || !settled.contains(*t.audioFilePath)) continue;
    const bool held =
        std::any_of(saved.tracks.begin(), saved.tracks.end(),
                    [&](const project::ProjectTrack& p) { return p.audioFilePath == t.audioFilePath; });
    if (!held) result.insert(*t.audioFilePath);
  }
  return result;
}

bool History::record(HistoryStep step, std::optional<Gesture> gesture) {
  // The open gesture is always that of the last step: a move that changed nothing opens none.
  const bool continues = gesture && openGesture_ == gesture && done_ > 0 && done_ == steps_.size();
  if (continues) {
    HistoryStep& last = steps_[done_ - 1];
    last.after = std::move(step.after);
    // A drag that returned to its start removes its step entirely.
    if (last.before == last.after) {
      steps_.pop_back();
      --done_;
      openGesture_.reset();  // the step before is another's: the drag's next move starts anew
    }
    return true;
  }
  openGesture_.reset();
  // Empty steps are dropped, but a step that only changes the project identity is still kept.
  if (step.before == step.after && step.identityBefore == step.identityAfter) return false;
  openGesture_ = gesture;
  // Everything past `done_` (the undone steps) can no longer be redone.
  steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(done_), steps_.end());
  steps_.push_back(std::move(step));
  // Past 500 steps the oldest is removed. `done_` is then set to the new size, so it stays within
  // range.
  if (steps_.size() > kMaxSteps) steps_.pop_front();
  done_ = steps_.size();
  return true;
}

std::optional<HistoryStep> History::undo() {
  openGesture_.reset();
  if (!canUndo()) return std::nullopt;
  // The step is returned by copy; the position moves before it, so the next undo reaches the step
  // before.
  return steps_[--done_];
}

std::optional<HistoryStep> History::redo() {
  openGesture_.reset();
  if (!canRedo()) return std::nullopt;
  return steps_[done_++];
}

QString History::undoLabel() const {
  return canUndo() ? steps_[done_ - 1].label : QString();
}

QString History::redoLabel() const {
  return canRedo() ? steps_[done_].label : QString();
}

void History::clear() {
  steps_.clear();
  done_ = 0;
  openGesture_.reset();
}

QSet<QString> History::files() const {
  QSet<QString> files;
  for (const HistoryStep& step : steps_) {
    // Both sides of each step are scanned, because an undo can bring back either file.
    for (const ProjectSnapshot* s : {&step.before, &step.after}) {
      for (const auto& entry : s->tracks) {
        if (entry.audioFilePath) files.insert(*entry.audioFilePath);
      }
    }
  }
  return files;
}

}  // namespace ostinel
