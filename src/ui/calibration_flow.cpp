/*
 * Runs the latency calibration started from the settings dialog as a coroutine: first an
 * instruction dialog, then the mixer's loopback calibration, then a result dialog showing the
 * recorded trace. The instruction dialog reports through a shared optional<bool> held by both its
 * button lambdas and the coroutine, so the answer outlives the dialog. Each co_await can resume
 * after the settings have closed, so the QPointer guards are rechecked after every await, and the
 * view is left alone once they fail. Messages appear on the toast, when one exists, for four
 * seconds.
 */
#include "ui/calibration_flow_p.h"

#include <QCoro/QCoroSignal>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/calibrator_view_p.h"
#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/settings_dialog_p.h"
#include "ui/theme_p.h"
#include "ui/toast_p.h"

namespace ostinel::ui {
namespace {

// How long each toast message stays: 4000 ms.
constexpr std::chrono::milliseconds kMessage{4000};

}  // namespace

ModalOverlay* showCalibrationInstructions(QWidget* host, std::shared_ptr<std::optional<bool>> answer) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Calibration"));
  dialog->panel()->setMinimumWidth(380);
  dialog->content()->addWidget(titleLabel(QStringLiteral("Calibration")));
  dialog->content()->addWidget(
      bodyLabel(QStringLiteral("1. Unplug headphones.\n2. Set volume to MAX.\n"
                               "3. Ensure silence in the room.\n\n"
                               "The app will play a click and listen for it.")));
  auto* cancel = actionButton(QStringLiteral("Cancel"), theme::kDimText);
  auto* start = actionButton(QStringLiteral("Start"), theme::kAmber);
  // Each button writes the answer before finish, so the coroutine waiting on `closed` already
  // finds it set.
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = false;
    dialog->finish();
  });
  QObject::connect(start, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = true;
    dialog->finish();
  });
  addActionRow(dialog, {cancel, start});
  dialog->open();
  return dialog;
}

ModalOverlay* showCalibrationResult(QWidget* host, const dsp::CalibrationAnalysisResult& result) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Calibration Signal Visualization"));
  dialog->content()->addWidget(new CalibratorView(result.samples, result.peakIndex));
  auto* close = actionButton(QStringLiteral("Close"), Qt::white);
  QObject::connect(close, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  addActionRow(dialog, {close});
  dialog->open();
  return dialog;
}

QCoro::Task<> runCalibration(QPointer<ModalOverlay> settings, QPointer<SettingsDialog> view,
                             MixerNotifier& mixer, QPointer<Toast> toast) {
  // A request while a calibration is running, or with the settings or the view gone, does nothing.
  if (!settings || !view || view->isCalibrating()) co_return;
  // Taken before any await so the later dialogs open over the same host even if the settings go
  // away.
  QWidget* host = settings->parentWidget();
  auto answer = std::make_shared<std::optional<bool>>();
  QPointer<ModalOverlay> asking = showCalibrationInstructions(host, answer);
  co_await qCoro(asking.data(), &ModalOverlay::closed);
  // `!= true` holds both for false and for an empty answer, so only "Start" goes on; a click
  // outside ends the run the same way as "Cancel".
  if (*answer != true || !view) co_return;

  // Captures by reference; the coroutine frame keeps `settings` and `view` alive across awaits.
  const auto stillOpen = [&] { return settings && !settings->isClosed() && view; };
  view->setCalibrating(true);
  try {
    const std::optional<dsp::CalibrationAnalysisResult> result = co_await mixer.takes().calibrateLatency();
    if (!stillOpen()) co_return;
    // A missing result or a negative latency counts as failure; a latency of 0 ms is applied.
    if (!result || result->latencyMs < 0) {
      if (toast) toast->showMessage(QStringLiteral("Calibration failed. Signal too weak?"), kMessage);
    } else {
      const int latency = result->latencyMs;
      view->showOffset(latency);
      // The view shows the new offset before the correction is applied, and the coroutine waits
      // for it before reporting.
      co_await mixer.takes().setGlobalLatencyCorrection(latency);
      if (!stillOpen()) co_return;
      if (toast)
        toast->showMessage(QStringLiteral("Latency set to ") + QString::number(latency) + " ms", kMessage);
    }
    // Shown also when the latency was negative, so the trace of a failed attempt can still be
    // inspected.
    if (result) showCalibrationResult(host, *result);
  } catch (...) {
    // Nothing more is shown for a failure here; the spinner goes below.
  }
  // Reached after success, failure and a caught exception alike; the spinner is removed only if
  // the settings are still open.
  if (stillOpen()) view->setCalibrating(false);
}

}  // namespace ostinel::ui
