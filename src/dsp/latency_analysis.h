#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostinel::dsp {

struct CalibrationAnalysisResult {
  int latencyMs = -1;            // time of the peak from the start of the recording; -1: none found
  std::vector<double> samples;  // per frame: the largest |sample| over its channels, 0..1
  int peakIndex = -1;           // frame of the peak; -1: none found
  bool operator==(const CalibrationAnalysisResult&) const = default;
};

// Finds the loudest frame of a loopback recording after its first 50 ms (the click's
// arrival) and returns it with the recording's level curve. None when the file is missing
// or not a usable WAV; a result with -1 when it holds no usable peak. Never throws; reports
// on the console ("Analyzer: ..."). One pass over the data.
std::optional<CalibrationAnalysisResult> analyzeLatency(const std::string& path);

// The same analysis over a whole file's bytes.
std::optional<CalibrationAnalysisResult> analyzeLatencyOfBytes(std::span<const std::uint8_t> bytes);

}  // namespace ostinel::dsp
