#include "recorder/recorder_service.h"

#include <QMetaMethod>

#include "base/async.h"
#include "base/log.h"
#include "devices/device_watch.h"
#include "recorder/server_capture.h"

namespace ostinel::recorder {
namespace {

const log::Logger kLog("RecorderService");

std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

RecorderService& RecorderService::instance() {
  // Never destroyed: the service lives to the end of the process.
  static RecorderService* const service = [] {
    auto* made = new RecorderService(std::make_unique<ServerCapture>());
    connect(&devices::DeviceWatch::instance(), &devices::DeviceWatch::inputsChanged, made,
            &Recorder::inputDevicesChanged);
    return made;
  }();
  return *service;
}

std::unique_ptr<RecorderService> RecorderService::createForTests(std::unique_ptr<Capture> capture) {
  return std::unique_ptr<RecorderService>(new RecorderService(std::move(capture)));
}

RecorderService::RecorderService(std::unique_ptr<Capture> capture) : capture_(std::move(capture)) {
  pollTimer_.setInterval(kPollInterval);
  connect(&pollTimer_, &QTimer::timeout, this, [this] {
    if (polling_ || !anyoneListens()) return;
    polling_ = true;
    async::detach(poll());
  });
  reviveTimer_.setInterval(kReviveInterval);
  connect(&reviveTimer_, &QTimer::timeout, this, [this] {
    if (reviving_ || !held_ || !capture_->heldInputLost()) return;
    if (!std::exchange(lostLogged_, true)) kLog.warning("The audio input was lost: opening it again");
    reviving_ = true;
    async::detach(revive());
  });
}

// ---- the facility calls, one at a time ----

QCoro::Task<bool> RecorderService::hasPermission() {
  auto turn = co_await gate_.acquire();
  co_return co_await capture_->hasPermission(true);
}

QCoro::Task<std::vector<InputDevice>> RecorderService::devices() {
  auto turn = co_await gate_.acquire();
  co_return co_await capture_->listInputDevices();
}

QCoro::Task<> RecorderService::startCapture(RecordConfig config, QString path,
                                            std::optional<std::int64_t> fromOutputFrame) {
  auto turn = co_await gate_.acquire();
  co_await capture_->start(std::move(config), std::move(path), fromOutputFrame);
}

QCoro::Task<> RecorderService::openInput(std::optional<InputDevice> device) {
  try {
    auto turn = co_await gate_.acquire();
    RecordConfig config;
    if (device) config.deviceId = device->id;
    // Held from here on, also when it will not open now: it is tried again until it does.
    held_ = config;
    reviveTimer_.start();
    bool opened = false;
    try {
      co_await capture_->openInput(config);
      opened = true;
    } catch (...) {
      if (!device) throw;
    }
    if (!opened) {
      config.deviceId.reset();  // no longer there: the system default, as a take would
      held_ = config;
      co_await capture_->openInput(config);
    }
  } catch (...) {
    kLog.warning("Could not open the audio input: " + async::describe(std::current_exception()));
  }
}

QCoro::Task<> RecorderService::closeInput() {
  held_.reset();
  reviveTimer_.stop();
  try {
    auto turn = co_await gate_.acquire();
    co_await capture_->closeInput();
  } catch (...) {
    kLog.warning("Could not close the audio input: " + async::describe(std::current_exception()));
  }
}

QCoro::Task<std::optional<QString>> RecorderService::stopCapture() {
  auto turn = co_await gate_.acquire();
  co_return co_await capture_->stop();
}

QCoro::Task<bool> RecorderService::isRecording() {
  auto turn = co_await gate_.acquire();
  co_return co_await capture_->isRecording();
}

// ---- the operations ----

QCoro::Task<> RecorderService::init() {
  // A failure of the facility is left to the start-up sequence, which reports it.
  // The answer goes into a variable first: g++ 12 leaks the awaited task when co_await
  // stands in a condition.
  const bool granted = co_await hasPermission();
  if (granted) {
    kLog.info("Recording permission granted");
  } else {
    kLog.warning("Recording permission NOT granted yet. Requesting...");
  }
}

QCoro::Task<std::vector<InputDevice>> RecorderService::listInputDevices() {
  kLog.info("RecorderService: Listing input devices...");
  try {
    const bool granted = co_await hasPermission();
    kLog.info(std::string("RecorderService: Permission granted: ") + (granted ? "true" : "false"));
    std::vector<InputDevice> found = co_await devices();
    kLog.info("RecorderService: Found " + std::to_string(found.size()) + " devices via plugin.");
    for (const InputDevice& device : found) {
      kLog.info(" - Device: " + text(device.id) + " (" + text(device.label) + ")");
    }
    co_return found;
  } catch (...) {
    kLog.severe("Error listing input devices: " + async::describe(std::current_exception()));
    co_return std::vector<InputDevice>{};
  }
}

QCoro::Task<bool> RecorderService::start(QString path, std::optional<InputDevice> device,
                                         std::optional<std::int64_t> fromOutputFrame) {
  try {
    const bool granted = co_await hasPermission();
    if (!granted) {
      kLog.warning("Permission denied for recording");
      co_return false;
    }
    const std::vector<InputDevice> available = co_await listInputDevices();
    kLog.info("RecorderService: Start requested. Path: " + text(path));
    kLog.info("RecorderService: Requested device: " + (device ? text(device->id) : "null") + " (" +
              (device ? text(device->label) : "null") + ")");
    std::string listed;
    for (const InputDevice& each : available) {
      if (!listed.empty()) listed += ", ";
      listed += text(each.id) + ":" + text(each.label);
    }
    kLog.info("RecorderService: Available devices: " + listed);

    if (device && std::none_of(available.begin(), available.end(),
                               [&](const InputDevice& each) { return each.id == device->id; })) {
      kLog.warning("RecorderService: Requested device " + text(device->id) + " NOT found in available list.");
      device.reset();
    }
    if (!device) kLog.info("RecorderService: No specific device selected. Using SYSTEM DEFAULT.");

    RecordConfig config;
    if (device) config.deviceId = device->id;
    co_await startCapture(config, path, fromOutputFrame);
    pollTimer_.start();  // a new take restarts the level polling
    levelFailureLogged_ = false;

    kLog.info("Recording started to: " + text(path) + " with device: " + (device ? text(device->label) : "DEFAULT"));
    co_return true;
  } catch (...) {
    kLog.severe("Failed to start recording: " + async::describe(std::current_exception()));
    co_return false;
  }
}

QCoro::Task<std::optional<QString>> RecorderService::stop() {
  pollTimer_.stop();
  try {
    const std::optional<QString> path = co_await stopCapture();
    kLog.info("Recording stopped: " + (path ? text(*path) : "null"));
    co_return path;
  } catch (...) {
    kLog.severe("Failed to stop recording: " + async::describe(std::current_exception()));
    co_return std::nullopt;
  }
}

// A held input that failed is opened again as soon as its server answers, so that the armed
// track's input is back without the musician doing anything; what the musician chooses
// meanwhile (another input, closing it) goes first through the gate.
QCoro::Task<> RecorderService::revive() {
  try {
    auto turn = co_await gate_.acquire();
    if (held_ && capture_->heldInputLost()) {
      co_await capture_->openInput(*held_);
      lostLogged_ = false;
      kLog.info("Audio input reconnected");
    }
  } catch (...) {
    // Not back yet: tried again on the next tick.
  }
  reviving_ = false;
}

// ---- level polling ----

bool RecorderService::anyoneListens() const {
  return isSignalConnected(QMetaMethod::fromSignal(&Recorder::amplitude)) ||
         isSignalConnected(QMetaMethod::fromSignal(&Recorder::interrupted));
}

QCoro::Task<> RecorderService::poll() {
  std::optional<double> reading;
  std::optional<CaptureFault> fault;
  try {
    auto turn = co_await gate_.acquire();
    // Stopped while this poll waited for its turn: the take is over, nothing to read.
    const bool running = pollTimer_.isActive();
    const bool recording = running ? co_await capture_->isRecording() : false;
    if (recording && isSignalConnected(QMetaMethod::fromSignal(&Recorder::amplitude))) {
      reading = co_await capture_->currentAmplitude();
    } else if (running && !recording) {
      fault = co_await capture_->fault();  // the take ended by itself, and why
    }
  } catch (...) {
    // A level that cannot be read is only a missing reading; said once a take, not ten
    // times a second.
    if (!levelFailureLogged_) {
      kLog.severe("Error reading the input level: " + async::describe(std::current_exception()));
      levelFailureLogged_ = true;
    }
  }
  polling_ = false;
  if (fault && pollTimer_.isActive()) {
    pollTimer_.stop();  // said once: the take is over until stop() collects its file
    kLog.severe("Recording interrupted: " + text(fault->reason));
    emit interrupted(fault->diskFull, fault->reason);
    co_return;
  }
  if (reading && pollTimer_.isActive()) emit amplitude(*reading);
}

}  // namespace ostinel::recorder
