#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "recorder/recorder.h"

namespace ostinel::recorder::testing {

// A recorder for the tests of its callers: answers what it is told, remembers what it was
// asked, and sends levels when the test says so.
class FakeRecorder final : public Recorder {
 public:
  std::vector<InputDevice> devices{{"mic-1", "USB Mic"}};
  bool startResult = true;
  std::vector<std::string> calls;  // "init", "list", "start <path> <device id or null>", "stop"
  bool recording = false;

  QCoro::Task<> init() override {
    calls.push_back("init");
    co_return;
  }
  QCoro::Task<std::vector<InputDevice>> listInputDevices() override {
    calls.push_back("list");
    std::vector<InputDevice> answer = devices;
    co_return answer;
  }
  QCoro::Task<bool> start(QString path, std::optional<InputDevice> device) override {
    calls.push_back("start " + path.toStdString() + " " + (device ? device->id.toStdString() : "null"));
    recording = startResult;
    if (recording) path_ = path;
    const bool answer = startResult;
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    calls.push_back("stop");
    std::optional<QString> answer = recording ? path_ : std::nullopt;
    recording = false;
    co_return answer;
  }
  QCoro::Task<bool> isRecording() override {
    const bool answer = recording;
    co_return answer;
  }

  void sendLevel(double dbfs) { emit amplitude(dbfs); }

 private:
  std::optional<QString> path_;
};

}  // namespace ostinel::recorder::testing
