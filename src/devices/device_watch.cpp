/*
 * Merges device reports from QMediaDevices and from a PulseEvents callback into debounced
 * outputsChanged and inputsChanged signals. Each report sets a flag and restarts one single-shot
 * settle timer. When the timer fires, each flagged signal is emitted once.
 */
#include "devices/device_watch.h"

#include <QMediaDevices>

#include "devices/pulse_events.h"

namespace ostinel::devices {

DeviceWatch& DeviceWatch::instance() {
  // Never deleted, so the destructor never runs and the watch stays usable up to process exit.
  static DeviceWatch* const watch = new DeviceWatch;  // lives to the end of the process
  return *watch;
}

DeviceWatch::DeviceWatch() : qtDevices_(std::make_unique<QMediaDevices>()) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, [this] {
    // The flags are cleared before emitting, so a report raised from a connected slot starts a
    // fresh round.
    const bool outputs = std::exchange(outputs_, false);
    const bool inputs = std::exchange(inputs_, false);
    if (outputs) emit outputsChanged();
    if (inputs) emit inputsChanged();
  });
  connect(qtDevices_.get(), &QMediaDevices::audioOutputsChanged, this, &DeviceWatch::noteOutputs);
  connect(qtDevices_.get(), &QMediaDevices::audioInputsChanged, this, &DeviceWatch::noteInputs);
  server_ = std::make_unique<PulseEvents>([this](PulseEvents::Kind kind) {
    // On the server's thread: the note is taken on ours.
    QMetaObject::invokeMethod(
        this,
        [this, kind] {
          // Any kind that is neither inputs nor outputs marks both.
          if (kind != PulseEvents::Kind::inputs) noteOutputs();
          if (kind != PulseEvents::Kind::outputs) noteInputs();
        },
        Qt::QueuedConnection);
  });
}

DeviceWatch::~DeviceWatch() = default;

void DeviceWatch::noteOutputs() {
  outputs_ = true;
  // Restarting a running timer pushes it back, so a burst of reports less than kSettleMs apart
  // gives a single emission.
  settle_.start();
}

void DeviceWatch::noteInputs() {
  inputs_ = true;
  settle_.start();
}

}  // namespace ostinel::devices
