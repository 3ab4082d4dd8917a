// Takes that a killed or crashed run left behind, offered to the musician at the next start.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <ctime>

#include "base/console.h"
#include "mixer/takes.h"

namespace ostinel {

std::vector<RecoveredTake> Takes::recoverTakes() {
  EarlierRuns earlier = files_.journal().claimEarlierRuns();
  for (const RecoveredTake& take : earlier.takes)
    console::printLine("Recovered take: " + take.path.toStdString());
  recovered_ = earlier.takes;
  if (!earlier.sessions.empty()) recoveredSession_ = earlier.sessions.back();
  return earlier.takes;
}

std::optional<int> Takes::freeTrackFor(const RecoveredTake& take) const {
  std::optional<int> firstFree;
  for (const Track& t : state().tracks) {
    if (t.hasAudio() || t.audioFilePath) continue;
    if (t.id == take.trackId) return t.id;
    if (!firstFree) firstFree = t.id;
  }
  return firstFree;
}

QCoro::Task<> Takes::placeRecoveredTake(RecoveredTake take, int trackId, Placement placement) {
  // What a track holds is never replaced without asking, though undo would bring it back.
  const auto mayPlace = [this, trackId, placement] {
    const auto slot = std::find_if(state().tracks.begin(), state().tracks.end(),
                                   [&](const Track& t) { return t.id == trackId; });
    if (slot == state().tracks.end() || state().isRecording) return false;
    return placement == Placement::replacing || !(slot->hasAudio() || slot->audioFilePath);
  };
  if (!mayPlace()) {
    keepRecoveredTake(take);  // nowhere to put it now: it stays where it is
    co_return;
  }
  take.trackId = trackId;  // it belongs to the track it is placed on
  // From here on it is one of this run's takes, as if just recorded: the offer is answered,
  // and the take is recorded again as this run's, so that another crash offers it again.
  files_.journal().noteAnswered(take.path);
  files_.ownTakes.insert(take.path);
  files_.journal().noteTake(take.trackId, take.path, take.startedAt);
  files_.journal().noteTakeMade(take.path);
  const audio::SoundRef sound = co_await playback_.loadFile(take.path);
  if (!mayPlace()) {              // the track was filled while the take loaded
    files_.ownTakes.remove(take.path);  // not this run's after all: no exit deletes it
    keepRecoveredTake(take);
    co_return;
  }
  console::printLine(sound ? "Recovered take placed on track " + std::to_string(take.trackId + 1)
                           : "FAILED TO LOAD SOURCE from path: " + take.path.toStdString());
  const QString name =
      QStringLiteral("Rec: %1:%2").arg(take.startedAt.time().minute()).arg(take.startedAt.time().second());
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(store_.tracksWith(take.trackId, [&](const Track& t) {
    return t.copyWith({.name = name,
                       .audioFilePath = take.path,
                       .source = sound,
                       .latencyCorrection = state().globalLatencyCorrection,
                       .clearSource = sound == nullptr});
  }));
  transport_.recalculateMaxDuration();
  store_.recordStep(before, QStringLiteral("Place recovered take on Track %1").arg(take.trackId + 1));
}

void Takes::keepRecoveredTake(const RecoveredTake& take) {
  files_.journal().noteAnswered(take.path);
  console::printLine("Recovered take kept: " + take.path.toStdString());
  emit store_.notice(QStringLiteral("Take kept at ") + take.path);
}

void Takes::deleteRecoveredTake(const RecoveredTake& take) {
  files_.journal().noteAnswered(take.path);
  // Never a file that undo or redo could put back on a track.
  if (store_.history().files().contains(take.path)) return;
  // Only the file that was offered: never one put in its place since.
  if (QFileInfo(take.path).isSymLink() || !QFileInfo(take.path).isFile()) return;
  if (QFile::remove(take.path)) console::printLine("Deleted file: " + take.path.toStdString());
}

}  // namespace ostinel
