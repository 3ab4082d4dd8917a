/*
 * Estimates a file's tempo in beats per minute. A missing path or a folder yields the 120 BPM
 * fallback; otherwise the file is opened through the decoder. A source the decoder reports as not
 * decoded has its raw bytes read whole and passed to the WAV tempo analysis. A decoded source
 * supplies the first channel of its first 20 seconds, as doubles at the mix rate, to the general
 * BPM analysis.
 */
#include "tempo/bpm_detector.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "base/console.h"
#include "dsp/audio_file_error.h"
#include "dsp/audio_source.h"
#include "dsp/tempo_analysis_p.h"

namespace ostinel::tempo {
namespace {

constexpr double kFallbackBpm = 120.0;
constexpr std::int64_t kSecondsAnalysed = 20;

std::vector<std::uint8_t> readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileReadError("Cannot open file, path = '" + path.toStdString() + "' (" +
                        file.errorString().toStdString() + ")");
  }
  const QByteArray bytes = file.readAll();
  // readAll returns bytes without reporting a failure, so error() is checked after it to tell a
  // failed read from a short file.
  if (file.error() != QFileDevice::NoError) {
    throw FileReadError("Cannot read file, path = '" + path.toStdString() + "' (" +
                        file.errorString().toStdString() + ")");
  }
  return {bytes.begin(), bytes.end()};
}

template <typename Sample>
std::vector<double> firstChannel(const dsp::AudioSource& source, std::int64_t frames, double scale) {
  const auto channels = static_cast<std::size_t>(source.format().channels);
  std::vector<Sample> interleaved(static_cast<std::size_t>(frames) * channels);
  source.read(0, frames, interleaved.data());
  std::vector<double> samples(static_cast<std::size_t>(frames));
  // Every channels-th sample is the first channel of each interleaved frame; int16 samples are
  // scaled by 1/32768, so -32768 becomes -1.0.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = interleaved[i * channels] * scale;
  return samples;
}

// A file read through the decoder: the first channel of its first 20 seconds at the mix rate.
double analyzeDecoded(const dsp::AudioSource& source, const QString& path) {
  const dsp::FileFormat& file = source.file();
  // Files shorter than 20 seconds are read whole; longer ones are cut at 20 times the mix rate
  // frames.
  const std::int64_t frames = std::min(source.format().frames, kSecondsAnalysed * dsp::kMixRate);
  console::printLine("BPM Analysis: Decoded " + path.toStdString() +
                     " (Channels=" + std::to_string(file.channels) +
                     ", Rate=" + std::to_string(file.sampleRate) + "), reading " + std::to_string(frames) +
                     " samples at " + std::to_string(dsp::kMixRate) + " Hz");
  const std::vector<double> samples = source.format().sampleType == dsp::SampleType::int16
                                          ? firstChannel<std::int16_t>(source, frames, 1.0 / 32768.0)
                                          : firstChannel<float>(source, frames, 1.0);
  return dsp::detail::analyzeBpm(samples, dsp::kMixRate);
}

}  // namespace

double BpmDetector::analyzeAudioFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return kFallbackBpm;
  dsp::AudioSourceRef source;
  try {
    source = dsp::openAudioFile(QFile::encodeName(path).toStdString());
  } catch (const dsp::AudioFileError& e) {
    // Only unreadable files become FileReadError; every other decoder error is rethrown unchanged.
    if (e.kind() == dsp::AudioFileError::Kind::unreadable) throw FileReadError(e.what());
    throw;
  }
  // A 16-bit WAV at the mix rate is read as it always was, byte for byte.
  if (!source->isDecoded()) return dsp::detail::analyzeWavTempo(readWholeFile(path));
  return analyzeDecoded(*source, path);
}

}  // namespace ostinel::tempo
