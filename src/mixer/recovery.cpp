// Takes that a killed or crashed run left behind, offered to the musician at the next start.
#include <QFile>
#include <QFileInfo>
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

QCoro::Task<> MixerNotifier::placeRecoveredTake(RecoveredTake take) {
  const bool slotExists = std::any_of(state_.tracks.begin(), state_.tracks.end(),
                                      [&](const Track& t) { return t.id == take.trackId; });
  if (!slotExists || state_.isRecording) {
    keepRecoveredTake(take);  // nowhere to put it now: it stays where it is
    co_return;
  }
  // From here on it is one of this run's takes, as if just recorded: the offer is answered,
  // and the take is recorded again as this run's, so that another crash offers it again.
  journal().noteAnswered(take.path);
  ownTakes_.insert(take.path);
  journal().noteTake(take.trackId, take.path, take.startedAt);
  journal().noteTakeMade(take.path);
  const audio::SoundRef sound = co_await services_.playback.loadFile(take.path);
  console::printLine(sound ? "Recovered take placed on track " + std::to_string(take.trackId + 1)
                           : "FAILED TO LOAD SOURCE from path: " + take.path.toStdString());
  const QString name =
      QStringLiteral("Rec: %1:%2").arg(take.startedAt.time().minute()).arg(take.startedAt.time().second());
  installTracks(tracksWith(take.trackId, [&](const Track& t) {
    return t.copyWith({.name = name,
                       .audioFilePath = take.path,
                       .source = sound,
                       .latencyCorrection = state_.globalLatencyCorrection,
                       .clearSource = sound == nullptr});
  }));
  recalculateMaxDuration();
}

void MixerNotifier::keepRecoveredTake(const RecoveredTake& take) {
  journal().noteAnswered(take.path);
  console::printLine("Recovered take kept: " + take.path.toStdString());
  emit notice(QStringLiteral("Take kept at ") + take.path);
}

void MixerNotifier::deleteRecoveredTake(const RecoveredTake& take) {
  journal().noteAnswered(take.path);
  // Only the file that was offered: never one put in its place since.
  if (QFileInfo(take.path).isSymLink() || !QFileInfo(take.path).isFile()) return;
  if (QFile::remove(take.path)) console::printLine("Deleted file: " + take.path.toStdString());
}

}  // namespace ostinel
