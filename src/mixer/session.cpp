// The session autosave, and restoring the session a killed run left.
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "base/async.h"
#include "base/console.h"
#include "base/worker_thread.h"
#include "mixer/mixer_notifier.h"
#include "mixer/project_mapping.h"
#include "mixer/session_state.h"

namespace ostinel {
namespace {

// Long enough that a fader's drag is written once, short enough that a kill loses little.
constexpr Millis kAutosaveDelay{1000};

}  // namespace

void MixerNotifier::scheduleAutosave() {
  // On the event loop's own clock: the session follows real time, whatever the transport's
  // timers do.
  if (!autosaveTimer_) {
    autosaveTimer_ = new QTimer(this);
    autosaveTimer_->setSingleShot(true);
    autosaveTimer_->setInterval(kAutosaveDelay);
    connect(autosaveTimer_, &QTimer::timeout, this, [this] { async::detach(autosave()); });
  }
  if (!autosaveTimer_->isActive()) autosaveTimer_->start();  // one write soon covers every change until then
}

QCoro::Task<> MixerNotifier::autosave() {
  // A session with no audio holds nothing a musician would miss: it leaves no trace.
  const bool anyAudio = std::any_of(state().tracks.begin(), state().tracks.end(),
                                    [](const Track& t) { return t.audioFilePath.has_value(); });
  if (!anyAudio && lastAutosave_.isEmpty()) co_return;
  QByteArray encoded;
  try {
    encoded = encodeSession(documentOf(state()));
  } catch (const project::ProjectFormatError&) {
    co_return;  // a value no document can hold; the last session written stays
  }
  if (autosaving_ > 0) {
    scheduleAutosave();  // once the write under way has ended
    co_return;
  }
  if (encoded == lastAutosave_) co_return;
  lastAutosave_ = encoded;
  ++autosaving_;
  // The controller may be gone when the write comes back (the program ended meanwhile).
  const QPointer<MixerNotifier> self(this);
  const std::shared_ptr<std::atomic<bool>> open = sessionOpen_;
  try {
    const QString path = files_.journal().sessionPath();
    const bool written = co_await async::onWorkerThread(
        [path, encoded, open] { return open->load() && RunJournal::writeSession(path, encoded); });
    if (!written && open->load()) console::printLine("Session autosave failed: " + path.toStdString());
  } catch (...) {
    console::printLine("Session autosave failed: " + async::describe(std::current_exception()));
  }
  if (!self) co_return;
  --autosaving_;
  emit autosaveEnded();
}

std::optional<MixerNotifier::SessionOffer> MixerNotifier::sessionOffer() const {
  if (!takes_.recoveredSession()) return std::nullopt;
  try {
    const project::ProjectDocument document = decodeSession(takes_.recoveredSession()->state);
    SessionOffer offer{takes_.recoveredSession()->savedAt, 0, 0};
    for (const project::ProjectTrack& t : document.tracks) {
      if (!t.audioFilePath) continue;
      ++offer.tracks;
      if (std::any_of(takes_.recoveredTakes().begin(), takes_.recoveredTakes().end(),
                      [&](const RecoveredTake& take) { return take.path == *t.audioFilePath; }))
        ++offer.takes;
    }
    if (offer.tracks == 0) return std::nullopt;
    return offer;
  } catch (const project::ProjectFormatError&) {
    return std::nullopt;
  }
}

QCoro::Task<std::vector<RecoveredTake>> MixerNotifier::restoreSession() {
  std::vector<RecoveredTake> placed;
  if (!sessionOffer() || state().isPlaying || state().isRecording) co_return placed;
  const project::ProjectDocument document = decodeSession(takes_.claimRecoveredSession()->state);
  std::vector<Track> tracks = tracksOf(document);
  std::vector<std::pair<std::size_t, QCoro::Task<audio::SoundRef>>> loads;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Track& t = tracks[i];
    if (!t.audioFilePath) continue;
    const auto take = std::find_if(takes_.recoveredTakes().begin(), takes_.recoveredTakes().end(),
                                   [&](const RecoveredTake& r) { return r.path == *t.audioFilePath; });
    if (take != takes_.recoveredTakes().end()) {
      // One of this run's takes from now on, as if just recorded.
      files_.journal().noteAnswered(take->path);
      files_.journal().noteTake(take->trackId, take->path, take->startedAt);
      files_.journal().noteTakeMade(take->path);
      files_.ownTakes.insert(take->path);
      placed.push_back(*take);
    }
    loads.emplace_back(i, services_.playback.loadFile(*t.audioFilePath));
  }
  for (auto& [index, load] : loads) {
    tracks[index].source = co_await std::move(load);
    if (!tracks[index].source) {
      console::printLine("FAILED TO LOAD SOURCE from path: " + tracks[index].audioFilePath->toStdString());
    }
  }
  store_.install(withDocument(state(), document, std::move(tracks)));
  services_.metronome.setBpm(state().bpm);
  services_.metronome.setBeatsPerBar(state().beatsPerBar);
  services_.metronome.setVolume(state().metronomeVolume);
  services_.metronome.setVisualOnly(state().metronomeMode == MetronomeMode::visual);
  transport_.recalculateMaxDuration();
  store_.clearHistory();  // the restored session starts its history anew, as a loaded project does
  console::printLine("Session restored: " + std::to_string(loads.size()) + " tracks, " +
                     std::to_string(placed.size()) + " takes");
  co_return placed;
}

}  // namespace ostinel
