#include "mixer/mixer_notifier.h"

namespace ostinel {

MixerNotifier::MixerNotifier(Preferences preferences, QObject* parent)
    : QObject(parent), state_(build()), preferences_(preferences) {}

MixerState MixerNotifier::build() {
  return MixerState::initial();
}

QCoro::Task<> MixerNotifier::init() {
  const int stored = preferences_.intValue(kLatencyCorrectionKey).value_or(0);
  install(state_.copyWith({.globalLatencyCorrection = stored}));
  co_return;
}

void MixerNotifier::install(MixerState next) {
  state_ = std::move(next);
  emit stateChanged();
}

MixerNotifier& mixerProvider() {
  // Lives until the process ends, like the event loop it serves.
  static MixerNotifier* const controller = new MixerNotifier();
  return *controller;
}

}  // namespace ostinel
