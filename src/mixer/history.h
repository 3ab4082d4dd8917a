#pragma once

#include <QSet>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "mixer/mixer_state.h"
#include "project/project_document.h"

namespace ostinel {

// What a project holds of the mixer state, as an undo step keeps it: every track's file with
// its decoded sound (so that going back never decodes again), name, mix and correction, and
// the tempo, time signature, master and metronome. Arming, the transport, the input and the latency
// setting (not the project's) and the loop (the project's, but set by ear) are never taken back.
struct ProjectSnapshot {
  struct TrackEntry {
    int id = 0;
    QString name;
    double volume = 1.0;
    double pan = 0.0;
    bool isMuted = false;
    bool isSoloed = false;
    std::optional<QString> audioFilePath;
    audio::SoundRef source;
    int latencyCorrection = 0;
    bool operator==(const TrackEntry&) const = default;
  };
  std::vector<TrackEntry> tracks;
  int bpm = 120;
  int beatsPerBar = 4;
  double masterVolume = 1.0;
  int countInBeats = 0;
  int countInBars = 0;
  MetronomeMode metronomeMode = MetronomeMode::disabled;
  double metronomeVolume = 0.6;

  static ProjectSnapshot of(const MixerState& state);
  bool operator==(const ProjectSnapshot&) const = default;
};

// `state` with what changed from `from` to `to` set as `to` holds it, field by field; what
// the change did not touch (another track's fader moved since, the arming, the voices) stays
// as `state` has it. Undo is applyChange(now, after, before); redo the other way.
MixerState applyChange(const MixerState& state, const ProjectSnapshot& from, const ProjectSnapshot& to);
// The tracks whose file or sound differs between the two.
std::vector<int> tracksWithOtherAudio(const ProjectSnapshot& a, const ProjectSnapshot& b);

// Which project the screen shows: its file (none: new) and what that file holds. Only
// Reset All changes it among the steps.
struct ProjectIdentity {
  std::optional<QString> path;
  project::ProjectDocument saved;
  bool operator==(const ProjectIdentity&) const = default;
};

// One control moved by one drag (the volume of track 2, the master): the changes of one
// gesture are one step.
struct Gesture {
  enum class Kind { volume, pan, masterVolume, metronomeVolume, bpm };
  Kind kind;
  int trackId = -1;
  bool operator==(const Gesture&) const = default;
};

struct HistoryStep {
  QString label;
  ProjectSnapshot before;
  ProjectSnapshot after;
  std::optional<ProjectIdentity> identityBefore;  // set when the step changed the project
  std::optional<ProjectIdentity> identityAfter;
};

// The project a step goes to (undone or done again): the one it left, or none when the step
// did not change the project or the musician has saved it as another since.
std::optional<ProjectIdentity> projectAfterStep(const HistoryStep& step, bool undoing,
                                                const ProjectIdentity& now);
// The takes of `settled` (saved or given up) on `tracks` that the file `saved` does not hold:
// brought back by a step, they are unsaved work again.
QSet<QString> settledButUnsaved(const std::vector<Track>& tracks, const project::ProjectDocument& saved,
                                const QSet<QString>& settled);

// The project's undo history: the steps done, and those undone that redo can do again. A
// new step after an undo drops the steps that could have been redone.
class History {
 public:
  // A step of `gesture` right after one of the same gesture (no other step, undo or end in
  // between) extends that step to `after` instead of adding one; a gesture that comes back to
  // where it began leaves no step. A step that changes nothing is not recorded. True when the
  // history changed.
  bool record(HistoryStep step, std::optional<Gesture> gesture = std::nullopt);
  // The gesture under way ends: its next change is a step of its own.
  void endGesture() { openGesture_.reset(); }
  // The step to take back (to do again), the position moved past it; none when there is none.
  std::optional<HistoryStep> undo();
  std::optional<HistoryStep> redo();
  bool canUndo() const { return done_ > 0; }
  bool canRedo() const { return done_ < steps_.size(); }
  QString undoLabel() const;
  QString redoLabel() const;
  void clear();
  // Every file a step can bring back onto a track.
  QSet<QString> files() const;

 private:
  std::deque<HistoryStep> steps_;
  std::size_t done_ = 0;  // steps_[0, done_) are done; the rest were undone
  std::optional<Gesture> openGesture_;
};

}  // namespace ostinel
