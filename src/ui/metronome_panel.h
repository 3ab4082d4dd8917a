#pragma once

#include <QWidget>
#include <map>
#include <vector>

#include "base/free_space.h"
#include "base/scheduler.h"
#include "mixer/meter_levels.h"
#include "mixer/mixer_state.h"

class QAbstractButton;

namespace ostinel {

class MixerNotifier;

namespace ui {
class BeatLight;
class MetronomeSlider;
class ModeButton;
class PlaybackTimer;
class SmallModeButton;
class TapSeries;
class Toast;
class VolumeMeter;
}  // namespace ui

// The metronome column: count-in and bar rows, the mode buttons, the volume and tempo
// sliders, tap tempo, the beat light and the input level while recording, with the time
// display below its box. It keeps no settings of its own: setState shows the controller's
// snapshot, and every control calls the controller.
class MetronomePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 220;

  // `clock` times the taps and the running time; `freeSpace` is where the disk-space guard
  // reads the room left for takes; messages go to `toast`.
  MetronomePanel(MixerNotifier& mixer, Scheduler& clock, FreeSpace& freeSpace, ui::Toast* toast,
                 QWidget* parent = nullptr);
  ~MetronomePanel() override;

  void setState(const MixerState& state);
  // The take's input level, shown while a take runs.
  void setLevels(const MeterLevels& levels);

  // One tap of the panel's tap tempo ("Set Tempo (Space)").
  void handleTap();

  const std::map<int, ui::SmallModeButton*>& countInButtons() const { return countIn_; }  // beats
  const std::map<int, ui::SmallModeButton*>& countInBarButtons() const { return countInBars_; }
  const std::map<int, ui::SmallModeButton*>& barButtons() const { return bar_; }
  const std::map<MetronomeMode, ui::ModeButton*>& modeButtons() const { return modes_; }
  ui::MetronomeSlider* volumeSlider() const { return volume_; }
  ui::MetronomeSlider* tempoSlider() const { return tempo_; }
  QAbstractButton* tapButton() const { return tap_; }
  ui::BeatLight* beatLight() const { return beatLight_; }
  ui::VolumeMeter* volumeMeter() const { return meter_; }
  ui::PlaybackTimer* timer() const { return timer_; }

 signals:
  // The tempo value box was tapped: the tap-tempo dialog should open with `bpm`.
  void tempoDialogRequested(int bpm);

 private:
  QWidget* buildBox();
  void onDiskFull();

  MixerNotifier& mixer_;
  Scheduler& clock_;
  std::unique_ptr<ui::TapSeries> taps_;
  std::map<int, ui::SmallModeButton*> countIn_;
  std::map<int, ui::SmallModeButton*> countInBars_;
  std::map<int, ui::SmallModeButton*> bar_;
  std::map<MetronomeMode, ui::ModeButton*> modes_;
  ui::MetronomeSlider* volume_ = nullptr;
  ui::MetronomeSlider* tempo_ = nullptr;
  QAbstractButton* tap_ = nullptr;
  ui::BeatLight* beatLight_ = nullptr;
  ui::VolumeMeter* meter_ = nullptr;
  ui::PlaybackTimer* timer_ = nullptr;
};

}  // namespace ostinel
