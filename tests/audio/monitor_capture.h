#pragma once

// What reaches a sink of the private audio server, heard at its monitor with parec, and a
// sound whose every frame says where in the track it lies.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dsp/wav_format.h"

namespace ostinel::testing {

// A mono 16-bit track whose frame i holds 1000 + i % kRampPeriod: a captured sample gives
// the track's position (to a frame or so, after the engine's float round trip).
constexpr int kRampPeriod = 30000;

inline void writeRamp(const QString& path, int frames) {
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(frames) * 2, 44100, 1);
  QByteArray bytes(reinterpret_cast<const char*>(header.data()), static_cast<qsizetype>(header.size()));
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(1000 + i % kRampPeriod);
    bytes.append(reinterpret_cast<const char*>(&v), 2);
  }
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// The left channel of a sink's monitor, with the moment each frame was made. A silent stream
// keeps the sink awake at a very low latency: an idle null sink drifts to seconds of latency
// and its monitor delivers nothing for a while after it wakes; and when a stream joins, the
// server rewinds the sink by its latency to mix the newcomer in at once, while the monitor
// has already handed out that stretch: the stream's first frames never reach the capture
// (up to 20 ms of them at 20 ms latency, a few dozen frames at 5 ms).
class MonitorCapture {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MonitorCapture(const QString& sink) {
    keepAlive_.setStandardInputFile(QStringLiteral("/dev/zero"));
    keepAlive_.start("pacat", {"--playback", "--device=" + sink, "--format=s16le", "--rate=44100",
                               "--channels=2", "--latency-msec=5"});
    keepAlive_.waitForStarted(3000);
    process_.start("parec", {"--device=" + sink + ".monitor", "--format=s16le", "--rate=44100",
                             "--channels=2", "--latency-msec=10"});
    process_.waitForStarted(3000);
  }
  ~MonitorCapture() {
    for (QProcess* p : {&process_, &keepAlive_}) {
      p->kill();
      p->waitForFinished(3000);
    }
  }

  // Reads until the monitor delivers `ms` of sound in a row (up to five seconds).
  bool waitUntilFlowing(int ms = 200) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    const std::size_t from = left_.size();
    while (Clock::now() < until && left_.size() - from < static_cast<std::size_t>(44100 * ms / 1000))
      pump({this}, 20);
    return left_.size() - from >= static_cast<std::size_t>(44100 * ms / 1000);
  }

  void read() {
    pending_ += process_.readAllStandardOutput();
    const Clock::time_point now = Clock::now();
    const qsizetype frames = pending_.size() / 4;
    for (qsizetype i = 0; i < frames; ++i) {
      std::int16_t left = 0;
      std::memcpy(&left, pending_.constData() + i * 4, 2);
      left_.push_back(left);
      // The newest frame was just made; the ones before it, a frame's time earlier each.
      readAt_.push_back(now - std::chrono::microseconds((frames - 1 - i) * 1'000'000 / 44100));
    }
    pending_.remove(0, frames * 4);
  }

  const std::vector<std::int16_t>& left() const { return left_; }
  Clock::time_point readAt(std::size_t frame) const { return readAt_.at(frame); }

  // Reads every capture for `ms`, keeping the event loop turning meanwhile.
  static void pump(std::initializer_list<MonitorCapture*> captures, int ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      for (MonitorCapture* capture : captures) {
        capture->process_.waitForReadyRead(2);
        capture->read();
      }
      QCoreApplication::processEvents();
    }
  }

 private:
  QProcess keepAlive_;
  QProcess process_;
  QByteArray pending_;
  std::vector<std::int16_t> left_;
  std::vector<Clock::time_point> readAt_;
};

}  // namespace ostinel::testing
