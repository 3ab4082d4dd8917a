#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "dsp/wav_format.h"

namespace ostinel::recorder::testing {

// The private audio server of the test run: a null sink whose monitor is the default input.
inline bool testAudioAvailable() { return std::getenv("OSTINEL_TEST_AUDIO") != nullptr; }

// A stereo 16-bit sine tone file at `amplitude` (of full scale).
inline QString writeTone(const QString& folder, double hz, double amplitude, double seconds) {
  const int frames = static_cast<int>(seconds * 44100);
  QByteArray data(frames * 4, '\0');
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / 44100)));
    std::memcpy(data.data() + 4 * i, &v, 2);
    std::memcpy(data.data() + 4 * i + 2, &v, 2);
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(data.size()), 44100, 2);
  const QString path = QDir(folder).filePath(QString("tone_%1.wav").arg(hz));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  file.write(data);
  return path;
}

// Plays a file into the test server's default sink (so into the default input) in the
// background; the process ends with the file.
class TonePlayback {
 public:
  explicit TonePlayback(const QString& path) {
    process_.start("paplay", {path});
    process_.waitForStarted();
  }
  ~TonePlayback() {
    process_.kill();
    process_.waitForFinished();
  }

 private:
  QProcess process_;
};

// Frequency from the rising zero crossings of every `stride`-th sample (one channel of an
// interleaved buffer), interpolated between samples.
inline double zeroCrossingHz(const std::vector<std::int16_t>& samples, std::size_t stride, std::size_t first,
                             std::size_t count) {
  double firstCross = -1, lastCross = -1;
  int crossings = 0;
  for (std::size_t i = first + 1; i < first + count; ++i) {
    const double a = samples[(i - 1) * stride], b = samples[i * stride];
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + (-a) / (b - a);
      if (firstCross < 0) firstCross = at;
      lastCross = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * 44100.0 / (lastCross - firstCross);
}

inline double rmsOf(const std::vector<std::int16_t>& samples, std::size_t stride, std::size_t first,
                    std::size_t count) {
  double sum = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double v = samples[i * stride] / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

}  // namespace ostinel::recorder::testing
