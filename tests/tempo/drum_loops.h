#pragma once

// A fixed set of synthesized drum loops and click tracks with known tempos, for the tempo
// detector's accuracy (the table test and the benchmark beside aubio use the same set).

#include <cstdint>
#include <string>
#include <vector>

namespace ostinel::testing::drums {

enum class Hats { eighths, sixteenths };

struct LoopStyle {
  Hats hats = Hats::eighths;
  bool swung = false;  // every other hat note late, on the last third of its pair (triplet swing)
  bool fills = false;  // every fourth bar a bar of 16th-note snares, rising
};

struct Case {
  std::string name;  // "drums 120 16ths swung fills", "clicks 97"
  double bpm;
  bool clicks;                  // a click track rather than a drum loop
  std::vector<double> samples;  // mono, −1..+1, at kRate
};

inline constexpr double kRate = 44100.0;

// `seconds` of a rock beat: kick on 1 and 3 (and on the "and" of 3 in every other bar), snare
// on 2 and 4, hats on every 8th or 16th note; each hit's loudness and timing vary a little
// (a drummer's), always the same for the same `seed`.
std::vector<double> drumLoop(double bpm, LoopStyle style, double seconds, std::uint64_t seed);

// The whole set: drum loops at 60..200 BPM in steps of 7, in each of the eight styles, 20 s
// each; then click tracks at the same tempos.
std::vector<Case> tempoSet();

}  // namespace ostinel::testing::drums
