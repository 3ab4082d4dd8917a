#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "dsp/tempo_analysis_p.h"
#include "support/test_support.h"
#include "tempo/drum_loops.h"

namespace ostinel::tempo {
namespace {

namespace drums = testing::drums;

// What the tempo dialog shows: the estimate rounded to a whole BPM.
long shown(double bpm) {
  return std::lround(bpm);
}

bool octaveOff(double bpm, double truth) {
  for (const double ratio : {0.5, 2.0}) {
    if (std::fabs(bpm / (truth * ratio) - 1.0) < 0.03) return true;
  }
  return false;
}

// The whole generated set: a drum loop is read within 1 BPM in at least 95 % of the cases,
// and no click track reads as half or double its tempo.
TEST(DrumLoopTempo, TheGeneratedSetReadsWithin1BpmAndClicksNeverAnOctaveOff) {
  const auto set = drums::tempoSet();
  int within = 0;
  std::string misses;
  for (const drums::Case& c : set) {
    testing::ConsoleCapture console;  // the analysis narrates every step
    const double bpm = dsp::detail::analyzeBpm(c.samples, static_cast<std::uint32_t>(drums::kRate));
    const bool ok = std::labs(shown(bpm) - std::lround(c.bpm)) <= 1;
    within += ok;
    if (!ok) {
      char line[128];
      std::snprintf(line, sizeof line, "%s -> %.2f%s\n", c.name.c_str(), bpm,
                    octaveOff(bpm, c.bpm) ? " (octave)" : "");
      misses += line;
    }
    if (c.clicks) {
      EXPECT_FALSE(octaveOff(bpm, c.bpm)) << c.name << " read " << bpm;
    }
  }
  EXPECT_GE(within, static_cast<int>(std::ceil(0.95 * static_cast<double>(set.size()))))
      << within << " of " << set.size() << " within 1 BPM; missed:\n"
      << misses;
  std::printf("%d of %zu within 1 BPM\n%s", within, set.size(), misses.c_str());
}

}  // namespace
}  // namespace ostinel::tempo
