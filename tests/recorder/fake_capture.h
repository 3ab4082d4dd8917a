#pragma once

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recorder/capture.h"

namespace ostinel::recorder::testing {

// A capture facility that records the calls made on it, can be slowed down to show their
// order, and fails on request.
class FakeCapture final : public Capture {
 public:
  struct Shared {
    bool permission = true;
    std::vector<InputDevice> devices{{"mic-1", "USB Mic"}, {"mic-2", "Line In"}};
    std::vector<std::string> calls;  // "name" when begun, "/name" when done
    std::vector<std::optional<QString>> startedDevices;
    std::chrono::milliseconds delay{0};  // every call waits this long on the event loop
    std::string failListing, failStart, failStop, failLevel;
    bool recording = false;
    double level = -12.5;
    std::optional<CaptureFault> fault;  // set with recording = false: the take stopped by itself
    std::optional<QString> openInput;   // the input kept open, "default" for the system's
    std::optional<std::int64_t> fromOutputFrame;
    std::string failStream;
    int streamsOpen = 0;          // raw streams started and not yet stopped
    int mostStreamsOpen = 0;      // the most that were ever open at once
    PcmStream* stream = nullptr;  // the latest stream started
  };

  explicit FakeCapture(Shared& shared) : s_(shared) {}

  QCoro::Task<bool> hasPermission(bool) override {
    co_await begin("permission");
    end("permission");
    co_return s_.permission;
  }
  QCoro::Task<std::vector<InputDevice>> listInputDevices() override {
    co_await begin("list");
    end("list");
    if (!s_.failListing.empty()) throw std::runtime_error(s_.failListing);
    std::vector<InputDevice> devices = s_.devices;  // QCoro moves from what co_return names
    co_return devices;
  }
  QCoro::Task<> openInput(RecordConfig config) override {
    co_await begin("openInput");
    end("openInput");
    s_.openInput = config.deviceId.value_or(QStringLiteral("default"));
  }
  QCoro::Task<> closeInput() override {
    co_await begin("closeInput");
    end("closeInput");
    s_.openInput.reset();
  }
  QCoro::Task<> start(RecordConfig config, QString path,
                      std::optional<std::int64_t> fromOutputFrame) override {
    s_.fromOutputFrame = fromOutputFrame;
    co_await begin("start");
    end("start");
    if (!s_.failStart.empty()) throw std::runtime_error(s_.failStart);
    s_.startedDevices.push_back(config.deviceId);
    path_ = path;
    s_.recording = true;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    co_await begin("stop");
    end("stop");
    if (!s_.failStop.empty()) throw std::runtime_error(s_.failStop);
    s_.recording = false;
    closeStream();
    std::optional<QString> path = path_;
    co_return path;
  }
  QCoro::Task<bool> isRecording() override {
    co_await begin("isRecording");
    end("isRecording");
    co_return s_.recording;
  }
  QCoro::Task<double> currentAmplitude() override {
    co_await begin("amplitude");
    end("amplitude");
    if (!s_.failLevel.empty()) throw std::runtime_error(s_.failLevel);
    co_return s_.level;
  }
  QCoro::Task<std::optional<CaptureFault>> fault() override {
    co_await begin("fault");
    end("fault");
    std::optional<CaptureFault> fault = s_.fault;
    co_return fault;
  }
  QCoro::Task<PcmStream*> startStream(StreamConfig) override {
    co_await begin("stream");
    end("stream");
    if (!s_.failStream.empty()) throw std::runtime_error(s_.failStream);
    ++open_;  // a start over a running stream counts as a second stream
    s_.mostStreamsOpen = std::max(s_.mostStreamsOpen, ++s_.streamsOpen);
    stream_ = std::make_unique<PcmStream>();
    s_.stream = stream_.get();
    s_.recording = true;
    co_return stream_.get();
  }
  ~FakeCapture() override { closeStream(); }  // disposing the instance ends its stream

 private:
  void closeStream() {
    s_.streamsOpen -= std::exchange(open_, 0);
    if (stream_ && s_.stream == stream_.get()) s_.stream = nullptr;
    stream_.reset();
  }
  QCoro::Task<> begin(const std::string& name) {
    s_.calls.push_back(name);
    if (s_.delay.count() > 0) co_await QCoro::sleepFor(s_.delay);
  }
  void end(const std::string& name) { s_.calls.push_back("/" + name); }

  Shared& s_;
  std::optional<QString> path_;
  std::unique_ptr<PcmStream> stream_;
  int open_ = 0;
};

}  // namespace ostinel::recorder::testing
