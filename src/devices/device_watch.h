#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class QMediaDevices;

namespace ostinel::devices {

class PulseEvents;

// Tells when the system's audio outputs or inputs change: a device plugged in or out, or the
// default moved. It listens to Qt's notifications and, where Qt's backend passes none on
// (PulseAudio under Qt 6.4, whose device lists stay current but stay silent), to the sound
// server's own events; no list is ever polled. A burst of events (an interface with an input
// and an output unplugged at once) is reported once, a moment later, when Qt's lists have
// caught up with it. Lives on the event loop's thread.
class DeviceWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSettleMs = 150;

  // The process-wide watch, started on first use.
  static DeviceWatch& instance();

  DeviceWatch();
  ~DeviceWatch() override;

 signals:
  void outputsChanged();
  void inputsChanged();

 private:
  void noteOutputs();
  void noteInputs();

  std::unique_ptr<QMediaDevices> qtDevices_;
  std::unique_ptr<PulseEvents> server_;
  QTimer settle_;
  bool outputs_ = false;
  bool inputs_ = false;
};

}  // namespace ostinel::devices
