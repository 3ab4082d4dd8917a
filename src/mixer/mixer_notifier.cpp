#include "mixer/mixer_notifier.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "base/async.h"
#include "base/known_folders.h"
#include "dsp/track_gain.h"
#include "mixer/project_mapping.h"

namespace ostinel {

MixerNotifier::MixerNotifier(MixerServices services, QObject* parent)
    : QObject(parent), state_(build()), services_(std::move(services)), savedDocument_(documentOf(state_)) {
  if (!services_.exitProcess) services_.exitProcess = [](int code) { QCoreApplication::exit(code); };
  connect(
      &services_.recorder, &recorder::Recorder::interrupted, this,
      [this](bool diskFull, const QString& reason) { async::detach(onTakeInterrupted(diskFull, reason)); });
  connect(&services_.recorder, &recorder::Recorder::inputDevicesChanged, this,
          [this] { async::detach(followInputs()); });
}

MixerNotifier::~MixerNotifier() {
  QObject::disconnect(amplitudeSubscription_);
}

MixerState MixerNotifier::build() {
  return MixerState::initial();
}

QCoro::Task<> MixerNotifier::init() {
  const int stored = services_.preferences.intValue(kLatencyCorrectionKey).value_or(0);
  calibratedFrames_ = services_.preferences.intValue(kCalibratedFramesKey);
  install(state_.copyWith({.globalLatencyCorrection = stored}));
  co_await restoreInputDevice();
}

RunJournal& MixerNotifier::journal() {
  // Made on first use: a controller that records and saves nothing leaves no trace.
  if (!journal_) {
    const QString support = known_folders::applicationSupport();
    journal_ = std::make_unique<RunJournal>(support + QStringLiteral("/runs"), support);
  }
  return *journal_;
}

void MixerNotifier::install(MixerState next) {
  state_ = std::move(next);
  syncInput();
  scheduleAutosave();
  updateProjectStatus();
  emit stateChanged();
}

void MixerNotifier::updateProjectStatus() {
  // Compared with what was saved, not counted by operation: no change can be missed, and
  // one taken back (a fader returned, a mute undone) leaves nothing to lose.
  // A running take is not in the document yet, but would be lost all the same.
  const bool unsaved = state_.isRecording || documentOf(state_) != savedDocument_;
  if (unsaved == unsaved_) return;
  unsaved_ = unsaved;
  emit projectStatusChanged();
}

void MixerNotifier::markSaved(project::ProjectDocument document, std::optional<QString> path) {
  savedDocument_ = std::move(document);
  const bool renamed = path != projectPath_;
  projectPath_ = std::move(path);
  if (renamed) emit projectStatusChanged();
  updateProjectStatus();
}

QString MixerNotifier::projectName() const {
  if (!projectPath_) return QStringLiteral("Untitled");
  const QString name = QFileInfo(*projectPath_).fileName();
  return name.endsWith(QStringLiteral(".otx")) ? name.chopped(4) : name;
}

// The input stays open while a track is armed (on the chosen input) or a calibration runs (on
// the default one), and only then: takes are cut from one running stream whose frames are
// related to the output's once, and the microphone is closed when nothing needs it.
void MixerNotifier::syncInput() {
  const bool armed =
      std::any_of(state_.tracks.begin(), state_.tracks.end(), [](const Track& t) { return t.isRecArmed; });
  std::optional<std::optional<AudioInputDevice>> wanted;
  if (armed) {
    wanted = state_.selectedInputDevice;
  } else if (calibrating_) {
    wanted = std::optional<AudioInputDevice>();
  }
  if (wanted == inputKeptOpen_) return;
  inputKeptOpen_ = wanted;
  if (!wanted) {
    async::detach(services_.recorder.closeInput());
    return;
  }
  std::optional<recorder::InputDevice> device;
  if (*wanted) device = recorder::InputDevice{(*wanted)->id, (*wanted)->label};
  async::detach(services_.recorder.openInput(device));
}

void MixerNotifier::installTracks(std::vector<Track> tracks) {
  install(state_.copyWith({.tracks = std::move(tracks)}));
}

std::vector<Track> MixerNotifier::tracksWith(int id, const std::function<Track(const Track&)>& change) const {
  std::vector<Track> tracks = state_.tracks;
  for (Track& track : tracks) {
    if (track.id == id) track = change(track);
  }
  return tracks;
}

bool anySoloed(const std::vector<Track>& tracks) {
  for (const Track& t : tracks) {
    if (t.isSoloed) return true;
  }
  return false;
}

double effectiveGain(const Track& track, bool soloActive) {
  return dsp::trackGain(track.volume, track.isMuted, track.isSoloed, soloActive);
}

}  // namespace ostinel
