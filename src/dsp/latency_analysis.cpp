/*
 * Finds the loudest moment of a WAV recording and reports its time as a latency. analyzeLatency
 * reads a regular file whole and hands the bytes to analyzeLatencyOfBytes, which parses the
 * header, extracts the PCM data and runs analyze. Input that is not WAV gives nullopt, and so does
 * any std::exception, after its message is printed. analyze takes each frame's loudest channel as
 * that frame's level and keeps the first frame with the highest level after the lead-in.
 */
#include "dsp/latency_analysis.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/console.h"
#include "base/number_format.h"
#include "dsp/wav_reader_p.h"

namespace ostinel::dsp {
namespace {

constexpr double kIgnoredLeadMs = 50.0;
constexpr double kMinimumPeak = 1e-4;

// The level of one sample of any depth the recorders write; other depths count as silence.
double sampleLevel(const std::uint8_t* p, int bits, int format) {
  if (bits == 16) {
    // Little-endian signed 16-bit: the bytes 0x00, 0x80 give −32768, which is a level of 1.0.
    const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return std::fabs(v / 32768.0);
  }
  if (bits == 32) {
    const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                              (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    // Format code 3 is read as a 32-bit float; any other 32-bit format is read as a signed integer
    // scaled by 2^31.
    if (format == 3) return std::fabs(static_cast<double>(std::bit_cast<float>(raw)));
    return std::fabs(static_cast<std::int32_t>(raw) / 2147483648.0);
  }
  return 0.0;
}

CalibrationAnalysisResult analyze(const std::vector<std::uint8_t>& pcm, const detail::WavHeader& header) {
  const int bytesPerSample = header.bitsPerSample / 8;
  const int bytesPerFrame = bytesPerSample * header.numChannels;
  if (bytesPerFrame <= 0) throw std::domain_error("IntegerDivisionByZeroException: bytes per frame is 0");
  if (header.sampleRate <= 0) throw std::domain_error("the sample rate is 0");
  // The integer division drops any trailing partial frame.
  const std::size_t frames = pcm.size() / static_cast<std::size_t>(bytesPerFrame);
  console::printLine("Analyzer: Searching for absolute peak over " + std::to_string(frames) +
                     " frames (Ignoring first 50 ms)");

  CalibrationAnalysisResult result;
  result.samples.resize(frames);
  double best = 0.0;
  std::size_t peak = 0;
  bool found = false;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint8_t* frame = pcm.data() + i * static_cast<std::size_t>(bytesPerFrame);
    double level = 0.0;
    for (int c = 0; c < header.numChannels; ++c) {
      level = std::max(level, sampleLevel(frame + c * bytesPerSample, header.bitsPerSample, header.audioFormat));
    }
    result.samples[i] = level;
    const double timeMs = static_cast<double>(i) / static_cast<double>(header.sampleRate) * 1000.0;
    // Frames in the first 50 ms never count; at 48000 Hz that is frames 0 to 2399. The strict
    // comparison keeps the earliest of several equally loud frames.
    if (timeMs >= kIgnoredLeadMs && level > best) {
      best = level;
      peak = i;
      found = true;
    }
  }

  // Below 1e-4 the peak is treated as noise, and latencyMs and peakIndex keep their initial
  // values. The per-frame levels are returned in either case.
  if (found && best >= kMinimumPeak) {
    const double t = static_cast<double>(peak) / static_cast<double>(header.sampleRate) * 1000.0;
    console::printLine("Analyzer: Absolute peak found at frame " + std::to_string(peak) + " (" + formatReal(t) +
                       " ms). Value: " + formatReal(best));
    // Example: a peak at frame 4830 at 48000 Hz is 100.625 ms, reported as 101.
    result.latencyMs = static_cast<int>(std::round(t));
    result.peakIndex = static_cast<int>(peak);
  } else {
    console::printLine("Analyzer: Calibration failed, signal too weak. Max amplitude: " + formatReal(best));
  }
  return result;
}

}  // namespace

std::optional<CalibrationAnalysisResult> analyzeLatencyOfBytes(std::span<const std::uint8_t> bytes) {
  try {
    const auto header = detail::parseWavHeader(bytes);
    if (!header) return std::nullopt;
    return analyze(detail::extractPcmData(bytes, *header), *header);
  } catch (const std::exception& e) {
    console::printLine(std::string("Analyzer: Error: ") + e.what());
    return std::nullopt;
  }
}

std::optional<CalibrationAnalysisResult> analyzeLatency(const std::string& path) {
  std::error_code ec;
  // A missing path, or anything that is not a regular file, gives nullopt without a message.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    console::printLine("Analyzer: Error: cannot open " + path);
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    console::printLine("Analyzer: Error: read failed for " + path);
    return std::nullopt;
  }
  return analyzeLatencyOfBytes(bytes);
}

}  // namespace ostinel::dsp
