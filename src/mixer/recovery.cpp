// Takes that a killed or crashed run left behind, offered to the musician at the next start.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <ctime>

#include "base/console.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {

std::vector<RecoveredTake> MixerNotifier::recoverTakes() {
  EarlierRuns earlier = journal().claimEarlierRuns();
  for (const RecoveredTake& take : earlier.takes)
    console::printLine("Recovered take: " + take.path.toStdString());
  recovered_ = earlier.takes;
  if (!earlier.sessions.empty()) recoveredSession_ = earlier.sessions.back();
  return earlier.takes;
}

std::optional<int> MixerNotifier::freeTrackFor(const RecoveredTake& take) const {
  std::optional<int> firstFree;
  for (const Track& t : state_.tracks) {
    if (t.hasAudio() || t.audioFilePath) continue;
    if (t.id == take.trackId) return t.id;
    if (!firstFree) firstFree = t.id;
  }
  return firstFree;
}

QCoro::Task<> MixerNotifier::placeRecoveredTake(RecoveredTake take, int trackId, Placement placement) {
  // What a track holds is never replaced without asking, though undo would bring it back.
  const auto mayPlace = [this, trackId, placement] {
    const auto slot = std::find_if(state_.tracks.begin(), state_.tracks.end(),
                                   [&](const Track& t) { return t.id == trackId; });
    if (slot == state_.tracks.end() || state_.isRecording) return false;
    return placement == Placement::replacing || !(slot->hasAudio() || slot->audioFilePath);
  };
  if (!mayPlace()) {
    keepRecoveredTake(take);  // nowhere to put it now: it stays where it is
    co_return;
  }
  take.trackId = trackId;  // it belongs to the track it is placed on
  // From here on it is one of this run's takes, as if just recorded: the offer is answered,
  // and the take is recorded again as this run's, so that another crash offers it again.
  journal().noteAnswered(take.path);
  ownTakes_.insert(take.path);
  journal().noteTake(take.trackId, take.path, take.startedAt);
  journal().noteTakeMade(take.path);
  const audio::SoundRef sound = co_await services_.playback.loadFile(take.path);
  if (!mayPlace()) {              // the track was filled while the take loaded
    ownTakes_.remove(take.path);  // not this run's after all: no exit deletes it
    keepRecoveredTake(take);
    co_return;
  }
  console::printLine(sound ? "Recovered take placed on track " + std::to_string(take.trackId + 1)
                           : "FAILED TO LOAD SOURCE from path: " + take.path.toStdString());
  const QString name =
      QStringLiteral("Rec: %1:%2").arg(take.startedAt.time().minute()).arg(take.startedAt.time().second());
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  installTracks(tracksWith(take.trackId, [&](const Track& t) {
    return t.copyWith({.name = name,
                       .audioFilePath = take.path,
                       .source = sound,
                       .latencyCorrection = state_.globalLatencyCorrection,
                       .clearSource = sound == nullptr});
  }));
  recalculateMaxDuration();
  recordStep(before, QStringLiteral("Place recovered take on Track %1").arg(take.trackId + 1));
}

void MixerNotifier::keepRecoveredTake(const RecoveredTake& take) {
  journal().noteAnswered(take.path);
  console::printLine("Recovered take kept: " + take.path.toStdString());
  emit notice(QStringLiteral("Take kept at ") + take.path);
}

void MixerNotifier::deleteRecoveredTake(const RecoveredTake& take) {
  journal().noteAnswered(take.path);
  // Never a file that undo or redo could put back on a track.
  if (history_.files().contains(take.path)) return;
  // Only the file that was offered: never one put in its place since.
  if (QFileInfo(take.path).isSymLink() || !QFileInfo(take.path).isFile()) return;
  if (QFile::remove(take.path)) console::printLine("Deleted file: " + take.path.toStdString());
}

}  // namespace ostinel
