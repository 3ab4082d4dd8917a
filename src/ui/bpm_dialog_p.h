#pragma once

#include <QWidget>

#include "base/scheduler.h"
#include "ui/tap_series_p.h"

class QLabel;

namespace ostinel {
class MixerNotifier;
}

namespace ostinel::ui {

class ModalOverlay;
class ValueSlider;

// The tap-tempo dialog's content: a tempo found by tapping (the button or Space) or on the
// slider, kept within 30..300 BPM, and applied only by "Set". Space and Escape act on their
// first press only; a held key does not repeat.
class BpmDialogContent : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinBpm = 30.0;
  static constexpr double kMaxBpm = 300.0;
  static constexpr double kFallbackBpm = 120.0;

  BpmDialogContent(ModalOverlay* dialog, MixerNotifier& mixer, Scheduler& clock, int bpm);

  double currentBpm() const { return currentBpm_; }
  QString readout() const;
  ValueSlider* slider() const { return slider_; }
  void handleTap();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showBpm(double bpm);

  ModalOverlay* dialog_;
  MixerNotifier& mixer_;
  Scheduler& clock_;
  TapSeries taps_;
  double currentBpm_;
  QLabel* readout_;
  ValueSlider* slider_;
};

// Opens the tap-tempo dialog over `host`, starting from `bpm`; returns once it is open.
ModalOverlay* showBpmDialog(QWidget* host, MixerNotifier& mixer, Scheduler& clock, int bpm);

}  // namespace ostinel::ui
