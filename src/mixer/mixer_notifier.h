#pragma once

#include <QObject>
#include <QCoro/QCoroTask>

#include "base/preferences.h"
#include "mixer/mixer_state.h"

namespace ostinel {

// The one controller: owns the current snapshot, and every view changes the mixer only
// through its operations. Each operation installs a new snapshot; every install emits
// stateChanged, even when nothing changed, so views always redraw.
class MixerNotifier : public QObject {
  Q_OBJECT

 public:
  static inline const QString kLatencyCorrectionKey = QStringLiteral("latencyCorrection");

  explicit MixerNotifier(Preferences preferences = {}, QObject* parent = nullptr);

  // The initial snapshot; called once, by the constructor.
  static MixerState build();

  const MixerState& state() const { return state_; }

  // Reads the stored latency correction (0 when none is stored) into the state. The main
  // screen starts it after its first frame without waiting for it.
  QCoro::Task<> init();

 signals:
  void stateChanged();

 protected:
  void install(MixerState next);

 private:
  MixerState state_;
  Preferences preferences_;
};

// The global access point: the one controller, created by its first reader.
MixerNotifier& mixerProvider();

}  // namespace ostinel
