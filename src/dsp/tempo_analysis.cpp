#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/number_format.h"
#include "dsp/little_endian.h"
#include "dsp/onset_envelope_p.h"
#include "dsp/tempo_analysis_p.h"
#include "dsp/tempo_pulse_p.h"
#include "dsp/truncated_chunk_error.h"

namespace ostinel::dsp::detail {
namespace {

constexpr double kFallbackBpm = 120.0;
constexpr std::size_t kWindow = 1024;
constexpr std::size_t kHop = 256;
constexpr std::uint64_t kSecondsAnalysed = 20;
constexpr int kExtensibleFormat = 0xFFFE;
// The onset strength's local mean is taken over ±0.25 s at 44.1 kHz.
constexpr std::size_t kOnsetMeanRadius = 43;
// How far from exactly half or twice a lag its octave's peak may lie (swing and rounding).
constexpr double kOctaveTolerance = 0.04;
constexpr double kRefineTolerance = 0.03;
// Offbeats at least this strong against their beats (after the tempo preference) make the
// beat twice as fast.
constexpr double kOffbeatShare = 0.75;
// Below this the envelope shows no beat at all (steady noise peaks near 0.05).
constexpr double kLeastCorrelation = 0.15;

void print(const std::string& line) {
  console::printLine(line);
}

std::string fixed5(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", value);
  return text;
}

// Bytes shown as characters, one code point per byte (so a stray byte cannot break the line's
// UTF-8).
std::string characters(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

std::string hexDump(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

struct Format {
  int code = 0;
  int channels = 0;
  std::uint32_t rate = 0;
  int bits = 0;
  std::uint64_t dataOffset = 0;
  std::uint32_t dataSize = 0;
};

void requireWholeFmt(std::span<const std::uint8_t> bytes, std::uint64_t position, std::uint64_t end) {
  if (end > bytes.size()) {
    throw TruncatedChunkError("The 'fmt ' chunk at " + std::to_string(position) +
                              " is cut off by the end of the file (" + std::to_string(bytes.size()) +
                              " bytes)");
  }
}

Format walkChunks(std::span<const std::uint8_t> bytes) {
  Format format;
  std::uint64_t position = 12;
  while (position + 8 <= bytes.size()) {
    const auto at = static_cast<std::size_t>(position);
    const std::string id = characters(bytes.subspan(at, 4));
    const std::uint32_t size = le::u32(bytes, at + 4);
    print("BPM Analysis: Found Chunk '" + id + "' at " + std::to_string(position) +
          ", size: " + std::to_string(size));
    if (id == "fmt " && size >= 16) {
      requireWholeFmt(bytes, position, position + 24);
      format.code = le::u16(bytes, at + 8);
      format.channels = le::u16(bytes, at + 10);
      format.rate = le::u32(bytes, at + 12);
      format.bits = le::u16(bytes, at + 22);
      if (format.code == kExtensibleFormat && size >= 40) {
        // The real code leads the sub-format GUID; without it 24-bit and float files from
        // most recording programs would read as silence.
        requireWholeFmt(bytes, position, position + 34);
        format.code = le::u16(bytes, at + 32);
      }
      print("BPM Analysis: Parsed fmt: Format=" + std::to_string(format.code) +
            ", Chan=" + std::to_string(format.channels) + ", Rate=" + std::to_string(format.rate) +
            ", Bits=" + std::to_string(format.bits));
    } else if (id == "data") {
      format.dataOffset = position + 8;
      format.dataSize = size;
    }
    position += 8 + static_cast<std::uint64_t>(size) + (size % 2);
  }
  return format;
}

double decodeFirstChannel(const std::uint8_t* p, int code, int bits) {
  if (code == 3 && bits == 32) {
    float value;
    const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                              (static_cast<std::uint32_t>(p[2]) << 16) |
                              (static_cast<std::uint32_t>(p[3]) << 24);
    std::memcpy(&value, &raw, sizeof value);
    return value;
  }
  if (bits == 16) return static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0;
  if (bits == 8) return (p[0] - 128) / 128.0;
  if (bits == 32 && code == 1) {
    const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                              (static_cast<std::uint32_t>(p[2]) << 16) |
                              (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(raw) / 2147483648.0;
  }
  return 0.0;
}

}  // namespace

double analyzeWavTempo(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < 44) {
    print("BPM Analysis: File too short (" + std::to_string(size) + " bytes).");
    return kFallbackBpm;
  }
  print("BPM Analysis: File Size: " + std::to_string(size) + " bytes");
  print("BPM Analysis: Signature: '" + characters(bytes.first(4)) + "', Format: '" +
        characters(bytes.subspan(8, 4)) + "'");
  print("BPM Analysis: Header Hex: " + hexDump(bytes.first(std::min<std::size_t>(size, 64))));

  Format f = walkChunks(bytes);
  if (f.code == 0 || f.channels == 0 || f.rate == 0) {
    print("BPM Analysis: Failed to find valid 'fmt ' chunk. Formats: " + std::to_string(f.code) +
          ", Chan: " + std::to_string(f.channels));
    return kFallbackBpm;
  }
  if (f.dataOffset == 0 || f.dataSize == 0) {
    print("BPM Analysis: 'data' chunk not found.");
    return kFallbackBpm;
  }
  if (f.bits == 0) f.bits = 16;
  const std::uint64_t bytesPerFrame =
      static_cast<std::uint64_t>(f.bits / 8) * static_cast<std::uint64_t>(f.channels);
  if (bytesPerFrame == 0) {
    print("BPM Analysis: bytesPerFrame is 0. Aborting.");
    return kFallbackBpm;
  }
  const std::uint64_t available = f.dataOffset < size ? size - f.dataOffset : 0;
  const std::uint64_t usable = std::min<std::uint64_t>(f.dataSize, available);
  const std::uint64_t frames =
      std::min(usable / bytesPerFrame, static_cast<std::uint64_t>(f.rate) * kSecondsAnalysed);
  print("BPM Analysis: Reading " + std::to_string(frames) + " samples at offset " +
        std::to_string(f.dataOffset) + "...");

  std::vector<double> samples(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = decodeFirstChannel(&bytes[static_cast<std::size_t>(f.dataOffset + i * bytesPerFrame)],
                                    f.code, f.bits);
  }
  return analyzeBpm(samples, f.rate);
}

double analyzeBpm(std::span<const double> samples, std::uint32_t sampleRate) {
  const std::size_t n = samples.size();
  print("BPM Analysis (Energy Autocorr): Start. Samples: " + std::to_string(n) +
        ", Rate: " + std::to_string(sampleRate));
  if (n == 0) return kFallbackBpm;

  std::vector<double> envelope;
  double sum = 0.0;
  for (std::size_t i = 0; i + kWindow < n; i += kHop) {
    double energy = 0.0;
    const double* frame = samples.data() + i;
    for (std::size_t j = 0; j < kWindow; ++j) energy += frame[j] * frame[j];
    const double rms = std::sqrt(energy / static_cast<double>(kWindow));
    envelope.push_back(rms);
    sum += rms;
  }
  const std::size_t m = envelope.size();
  if (m == 0) return kFallbackBpm;
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  for (const double v : envelope) {
    if (v < smallest) smallest = v;
    if (v > largest) largest = v;
  }
  const double average = sum / static_cast<double>(m);
  print("BPM Analysis: Envelope generated, frames: " + std::to_string(m));
  print("BPM Analysis: Envelope Stat: Min=" + formatReal(smallest) + ", Max=" + formatReal(largest) +
        ", Avg=" + formatReal(average));
  if (largest == 0.0) {
    print("BPM Analysis: Audio is silent. Returning 120.");
    return kFallbackBpm;
  }
  double variance = 0.0;
  for (double& v : envelope) {
    v -= average;
    variance += v * v;
  }
  variance /= static_cast<double>(m);

  const double framesPerMinute = sampleRate / 256.0 * 60.0;
  const auto shortest = static_cast<std::int64_t>(std::round(framesPerMinute / 250.0));
  const auto longest = static_cast<std::int64_t>(std::round(framesPerMinute / 40.0));
  print("BPM Analysis: Envelope Variance: " + formatReal(variance) + ". Search Range: " +
        std::to_string(shortest) + " to " + std::to_string(longest) + " frames (40-250 BPM)");
  if (variance < 1e-7) {
    print("BPM Analysis: Variance too low (Silence).");
    return kFallbackBpm;
  }

  // The level envelope above only tells silence from sound; the beat is looked for in the
  // onset strength, where a kick or a snare stands out even under a sustained sound.
  const std::vector<double> onsets =
      onsetPeaks(spectralFlux(samples, sampleRate, kWindow, kHop), kOnsetMeanRadius);
  const auto frames = static_cast<std::int64_t>(onsets.size());
  // r(L) up to four times the longest lag, for the multiples that pulseStrength compares. Lags
  // of `frames` or more have no pairs; they are not stored, so an absurd sample rate cannot
  // make the table huge.
  const std::vector<double> acf =
      autocorrelation(onsets, static_cast<std::size_t>(std::min(4 * longest + 2, frames)));
  const auto correlation = [&](std::int64_t lag) {
    return lag >= 0 && lag < static_cast<std::int64_t>(acf.size()) ? acf[static_cast<std::size_t>(lag)] : 0.0;
  };
  const auto bpmOf = [&](double lag) { return framesPerMinute / lag; };

  // The raw candidate: the autocorrelation's peak, leaned mildly toward common tempos.
  const std::int64_t lastPaired = std::min(longest, frames - 1);
  std::int64_t bestLag = shortest;
  double bestWeighted = -std::numeric_limits<double>::infinity();
  for (std::int64_t lag = shortest; lag <= lastPaired; ++lag) {
    const double weighted = tempoPrior(bpmOf(static_cast<double>(lag))) * correlation(lag);
    if (weighted > bestWeighted) {
      bestWeighted = weighted;
      bestLag = lag;
    }
  }
  if (lastPaired < shortest) bestLag = std::max(shortest, frames);  // no lag of the range has a pair
  double bestCorrelation = correlation(bestLag);
  print("BPM Analysis: Best Raw Lag: " + std::to_string(bestLag) + ", Corr: " + fixed5(bestCorrelation) +
        ". Checking harmonics...");

  // Octave errors. The beat is the slowest pulse whose offbeats are weak: a lag whose own
  // offbeats (the candidate's beats) are weak is a subdivision and the beat is twice as long;
  // a lag whose offbeats are nearly as strong as its beats is two beats long. The mild
  // preference for common tempos weighs in; twice, so that a quarter or four times is
  // reachable.
  const auto offbeats = [&](std::int64_t lag, std::int64_t shorter) {
    return offbeatRatio(acf, static_cast<double>(lag)) * tempoPrior(bpmOf(static_cast<double>(shorter))) /
           tempoPrior(bpmOf(static_cast<double>(lag)));
  };
  std::int64_t finalLag = bestLag;
  for (int round = 0; round < 2; ++round) {
    const auto twice =
        static_cast<std::int64_t>(peakNear(acf, 2.0 * static_cast<double>(finalLag), kOctaveTolerance));
    const auto half =
        static_cast<std::int64_t>(peakNear(acf, 0.5 * static_cast<double>(finalLag), kOctaveTolerance));
    if (twice <= lastPaired && offbeats(twice, finalLag) < kOffbeatShare) {
      finalLag = twice;
      print("BPM Analysis: Found stronger pulse at 2x lag (" + std::to_string(finalLag) +
            " frames, Corr: " + fixed5(correlation(finalLag)) + ").");
    } else if (half >= shortest && offbeats(finalLag, half) >= kOffbeatShare) {
      finalLag = half;
      print("BPM Analysis: Found strong harmonic at 1/2 lag (" + std::to_string(finalLag) +
            " frames, Corr: " + fixed5(correlation(finalLag)) + ").");
    } else {
      break;
    }
  }

  // A fraction of a frame: each multiple's peak refines the period, the farthest most finely.
  double period = static_cast<double>(finalLag);
  for (int k = 1; k <= 4 && finalLag >= 1; ++k) {
    const std::size_t peak = peakNear(acf, k * period, kRefineTolerance);
    if (peak + 1 >= acf.size() || std::abs(static_cast<double>(peak) - k * period) > 0.5 * period) break;
    period = parabolicPeak(acf, peak) / k;
  }
  const double tempo = finalLag < 1 ? kFallbackBpm : bpmOf(period);
  print("BPM Analysis: FINAL Lag: " + std::to_string(finalLag) + " frames, Calc BPM: " + formatReal(tempo));
  if (bestCorrelation >= kLeastCorrelation) return tempo;
  print("BPM Analysis: Correlation too low (" + formatReal(bestCorrelation) + "). Defaulting to 120.");
  return kFallbackBpm;
}

}  // namespace ostinel::dsp::detail
