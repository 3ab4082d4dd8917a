#include "mixer/mixer_notifier.h"

#include <QCoreApplication>

#include "base/async.h"
#include "base/known_folders.h"

namespace ostinel {

MixerNotifier::MixerNotifier(MixerServices services, QObject* parent)
    : QObject(parent), state_(build()), services_(std::move(services)), random_(std::random_device{}()) {
  if (!services_.exitProcess) services_.exitProcess = [](int code) { QCoreApplication::exit(code); };
  connect(
      &services_.recorder, &recorder::Recorder::interrupted, this,
      [this](bool diskFull, const QString& reason) { async::detach(onTakeInterrupted(diskFull, reason)); });
}

MixerNotifier::~MixerNotifier() {
  QObject::disconnect(amplitudeSubscription_);
}

MixerState MixerNotifier::build() {
  return MixerState::initial();
}

QCoro::Task<> MixerNotifier::init() {
  const int stored = services_.preferences.intValue(kLatencyCorrectionKey).value_or(0);
  install(state_.copyWith({.globalLatencyCorrection = stored}));
  co_return;
}

RunJournal& MixerNotifier::journal() {
  // Made on first use: a controller that records and saves nothing leaves no trace.
  if (!journal_)
    journal_ = std::make_unique<RunJournal>(known_folders::applicationSupport() + QStringLiteral("/runs"));
  return *journal_;
}

void MixerNotifier::install(MixerState next) {
  state_ = std::move(next);
  emit stateChanged();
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

double MixerNotifier::nextRandom() {
  // The usual 53-bit real in [0, 1): 26 random bits times 2^27 plus 27 random bits, over 2^53.
  const auto high = static_cast<double>(random_() >> 6);
  const auto low = static_cast<double>(random_() >> 5);
  return (high * 134217728.0 + low) / 9007199254740992.0;
}

bool anySoloed(const std::vector<Track>& tracks) {
  for (const Track& t : tracks) {
    if (t.isSoloed) return true;
  }
  return false;
}

double effectiveGain(const Track& track, bool soloActive) {
  if (soloActive) return track.isSoloed ? track.volume : 0.0;
  return track.isMuted ? 0.0 : track.volume;
}

}  // namespace ostinel
