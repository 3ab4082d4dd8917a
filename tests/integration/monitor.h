#pragma once

// What the private audio server's sink plays, recorded from its monitor by the server's own
// recorder (parec), so that timing is measured outside the program: stereo 16-bit 44100 Hz.
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace ostinel::testing {

class MonitorRecording {
 public:
  MonitorRecording() {
    parec_.start(QStringLiteral("parec"),
                 {QStringLiteral("--device=ostinel_null.monitor"), QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                  QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    parec_.waitForStarted();
  }
  ~MonitorRecording() { stop(); }

  // Ends the recording; the samples, interleaved left, right.
  const std::vector<std::int16_t>& stop() {
    if (parec_.state() != QProcess::NotRunning) {
      parec_.terminate();
      parec_.waitForFinished(5000);
      const QByteArray bytes = parec_.readAllStandardOutput();
      samples_.resize(static_cast<std::size_t>(bytes.size()) / 2);
      std::memcpy(samples_.data(), bytes.constData(), samples_.size() * 2);
    }
    return samples_;
  }

 private:
  QProcess parec_;
  std::vector<std::int16_t> samples_;
};

// Where the clicks of one signal begin, in frames: the first frame above `threshold` after
// at least `quietFrames` below it. `value(frame)` gives the signal.
template <typename Value>
std::vector<double> onsets(std::size_t frames, Value value, int threshold = 3000,
                           std::size_t quietFrames = 8820) {
  std::vector<double> found;
  std::optional<std::size_t> lastLoud;
  for (std::size_t f = 0; f < frames; ++f) {
    if (std::abs(value(f)) > threshold) {
      if (!lastLoud || f - *lastLoud > quietFrames) found.push_back(static_cast<double>(f));
      lastLoud = f;
    }
  }
  return found;
}

}  // namespace ostinel::testing
