#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "mixer/history.h"
#include "mixer/mixer_state.h"

namespace ostinel {

// The one state the views read and the history of its undoable steps. Every class of the
// controller changes the state only through install; every install emits stateChanged, even
// when nothing changed, so views always redraw.
class MixerStore : public QObject {
  Q_OBJECT

 public:
  explicit MixerStore(QObject* parent = nullptr) : QObject(parent), state_(MixerState::initial()) {}

  const MixerState& state() const { return state_; }
  // Replaces the state whole. Each follower added with follow sees it first, in the order
  // they were added, before the views hear of it.
  void install(MixerState next);
  void installTracks(std::vector<Track> tracks);
  void follow(std::function<void()> follower) { followers_.push_back(std::move(follower)); }
  // A copy of the track list with the track `id` changed by `change`.
  std::vector<Track> tracksWith(int id, const std::function<Track(const Track&)>& change) const;

  // The project's undo history (see History); what undo or redo applies is the controller's.
  History& history() { return history_; }
  const History& history() const { return history_; }
  // The change from `before` to the state now, as one step of the history.
  void recordStep(const ProjectSnapshot& before, QString label,
                  std::optional<Gesture> gesture = std::nullopt);
  void recordStep(HistoryStep step);
  void clearHistory();
  // A drag of a fader, knob or slider ended: its next move is a step of its own.
  void endGesture() { history_.endGesture(); }

 signals:
  void stateChanged();
  // What undo or redo would do (or whether they can) changed.
  void historyChanged();
  // Something the musician must hear of that no dialog of theirs asked for (a take ended by a
  // full disk, an arming that a take ignores), shown as a transient message.
  void notice(QString text);

 private:
  MixerState state_;
  History history_;
  std::vector<std::function<void()>> followers_;
};

}  // namespace ostinel
