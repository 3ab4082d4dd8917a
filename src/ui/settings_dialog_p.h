#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "audio/output_device.h"
#include "mixer/mixer_state.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ostinel {
class MixerNotifier;
namespace audio {
class Playback;
}
}  // namespace ostinel

namespace ostinel::ui {

class AudioSystemRows;
class ModalOverlay;
class Spinner;
class Toast;
class ValueSlider;

// The audio settings: the output for playback (switched on the playback service at once),
// the sound server's API and buffer size (see AudioSystemRows), the input for takes and the latency compensation (both in the mixer state), set by hand or
// by a loopback calibration. Made anew at every opening; the lists follow the system's
// devices while it is open. The output shown is the one in use.
class SettingsDialog : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kSystemDefault = QStringLiteral("System Default");
  static inline const QString kDefaultInputId = QStringLiteral("default");
  static constexpr int kMaxOffsetMs = 500;

  SettingsDialog(ModalOverlay* dialog, MixerNotifier& mixer, Toast* toast);

  // Lists the devices and reads the mixer state; the first loading also shows the spinner
  // and takes the offset from the state, later ones (devices came or went) only the lists.
  static QCoro::Task<> loadDevices(QPointer<SettingsDialog> self, bool initial);

  bool isLoading() const { return loading_; }
  bool isCalibrating() const { return calibrating_; }
  int shownOffset() const { return shownOffset_; }
  const std::vector<audio::OutputDevice>& outputs() const { return outputs_; }
  const std::vector<AudioInputDevice>& inputs() const { return inputs_; }
  int selectedOutput() const { return selectedOutput_; }
  QString selectedInput() const { return selectedInput_; }

  QComboBox* outputList() const { return outputList_; }
  QComboBox* inputList() const { return inputList_; }
  AudioSystemRows* systemRows() const { return systemRows_; }
  QLabel* outputInfo() const { return outputInfo_; }
  QLabel* inputInfo() const { return inputInfo_; }
  Spinner* outputSpinner() const { return outputSpinner_; }
  ValueSlider* latencySlider() const { return slider_; }
  QLabel* offsetLabel() const { return offsetLabel_; }
  QPushButton* calibrateButton() const { return calibrate_; }
  Spinner* calibrateSpinner() const { return calibrateSpinner_; }

  // The steps of the calibration (see runCalibration), for the flow that drives them.
  void setCalibrating(bool calibrating);
  void showOffset(int ms);
  bool isOpen() const;

 private:
  QWidget* buildDeviceSection();
  QWidget* buildLatencySection();
  static QCoro::Task<> changeOutputDevice(QPointer<SettingsDialog> self, int id);
  void changeInputDevice(const QString& id);
  void showLists();

  ModalOverlay* dialog_;
  MixerNotifier& mixer_;
  audio::Playback& playback_;
  QPointer<Toast> toast_;

  std::vector<audio::OutputDevice> outputs_;
  std::vector<AudioInputDevice> inputs_;
  int selectedOutput_ = audio::OutputDevice::kSystemDefault;
  QString selectedInput_ = kDefaultInputId;
  std::optional<AudioInputDevice> missingInput_;  // selected, but not listed
  int shownOffset_ = 0;
  bool loading_ = true;
  bool calibrating_ = false;

  QComboBox* outputList_ = nullptr;
  QComboBox* inputList_ = nullptr;
  QLabel* outputInfo_ = nullptr;
  QLabel* inputInfo_ = nullptr;
  AudioSystemRows* systemRows_ = nullptr;
  Spinner* outputSpinner_ = nullptr;
  ValueSlider* slider_ = nullptr;
  QLabel* offsetLabel_ = nullptr;
  QPushButton* calibrate_ = nullptr;
  Spinner* calibrateSpinner_ = nullptr;
};

// Opens the audio settings over `host`; messages go to `toast`. Returns once it is open.
ModalOverlay* showSettingsDialog(QWidget* host, MixerNotifier& mixer, Toast* toast);

}  // namespace ostinel::ui
