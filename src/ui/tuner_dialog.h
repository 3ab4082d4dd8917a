#pragma once

#include "ui/modal_overlay_p.h"
#include "ui/tool_services.h"

class QTabBar;

namespace ostinel {
class MixerNotifier;
}

namespace ostinel::ui {

class PitchDetectorTab;
class ToneGeneratorTab;

// The tuner: a title row, the pages "Tone Generator" and "Pitch Detector" in a 450 x 480
// area that change through the tab bar only, and "Close". Opens on the tone generator, which
// then has the keyboard. It follows the mixer only to learn when a take runs.
class TunerDialog : public ModalOverlay {
  Q_OBJECT

 public:
  static constexpr QSize kPageSize{450, 480};

  TunerDialog(QWidget* host, MixerNotifier& mixer, const ToolServices& tools);

  QTabBar* tabBar() const { return tabs_; }
  ToneGeneratorTab* toneTab() const { return tone_; }
  PitchDetectorTab* pitchTab() const { return pitch_; }

 private:
  QTabBar* tabs_ = nullptr;
  ToneGeneratorTab* tone_ = nullptr;
  PitchDetectorTab* pitch_ = nullptr;
};

}  // namespace ostinel::ui
