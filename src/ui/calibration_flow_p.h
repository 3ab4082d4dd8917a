#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>
#include <optional>

#include "dsp/latency_analysis.h"

class QWidget;

namespace ostinel {
class MixerNotifier;
}

namespace ostinel::ui {

class ModalOverlay;
class SettingsDialog;
class Toast;

// "Calibration": what to do before a loopback calibration; "Start" answers true, "Cancel"
// false, and a click outside leaves `answer` empty.
ModalOverlay* showCalibrationInstructions(QWidget* host, std::shared_ptr<std::optional<bool>> answer);
// What the calibration heard (CalibratorView), with one "Close".
ModalOverlay* showCalibrationResult(QWidget* host, const dsp::CalibrationAnalysisResult& result);

// CALIBRATE of the settings: asks first, runs the controller's calibration with the spinner
// in place of the button, applies and reports a usable result, shows the trace. A result
// that arrives after the settings have closed is dropped.
QCoro::Task<> runCalibration(QPointer<ModalOverlay> settings, QPointer<SettingsDialog> view,
                             MixerNotifier& mixer, QPointer<Toast> toast);

}  // namespace ostinel::ui
