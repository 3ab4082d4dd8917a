#include "mixer/mixer_notifier.h"

#include <QCoreApplication>

#include "dsp/track_gain.h"

namespace ostinel {

MixerNotifier::MixerNotifier(MixerServices services, QObject* parent)
    : QObject(parent), state_(build()), services_(std::move(services)) {
  if (!services_.exitProcess) services_.exitProcess = [](int code) { QCoreApplication::exit(code); };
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
