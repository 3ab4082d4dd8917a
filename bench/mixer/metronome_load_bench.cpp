// The metronome over 3 minutes of playback at 120 BPM while the machine is busy (see
// BusyLoad), beside the same run idle: the worst offset, in samples, of a click heard on the
// private audio server's monitor from the click track's beat nearest to it (goal: 0), and
// how many clicks and beats were heard of the 360 played (the last may fall after the run's
// end; a click missing beside a beat heard is a click lost).
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "busy_load.h"
#include "integration/metronome_run.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace {

using namespace ostinel;
using namespace std::chrono_literals;

constexpr auto kDuration = 180'000ms;
constexpr std::size_t kClicks = 360;  // 3 minutes at 120 BPM

// The worst offset in samples, or -1 when too little was heard to pair the clicks.
double run(testing::RealMixer& real, const QString& folder, bool loaded) {
  bench::BusyLoad load(loaded);
  QThread::msleep(2000);  // the load is under way
  const testing::MetronomeRun heard = testing::playWithMetronome(real, folder, kDuration);
  load.stop();
  double worst = 0;
  for (const double error : heard.errorsMs) worst = std::max(worst, std::fabs(error) * testing::kRate / 1000.0);
  std::printf("Metronome 120 BPM over 3 min, %s: %zu clicks and %zu beats heard of %zu; worst click error %.1f "
              "samples (%.3f ms); goal 0 samples: %s\n",
              loaded ? "busy" : "idle", heard.errorsMs.size(), heard.beats, kClicks, worst,
              worst * 1000.0 / testing::kRate,
              heard.errorsMs.size() == heard.beats && heard.beats + 1 >= kClicks && std::lround(worst) == 0
                  ? "met"
                  : "MISSED");
  std::fflush(stdout);
  return heard.errorsMs.empty() ? -1 : worst;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) {
    std::printf("Metronome under load: skipped, needs the private audio server (./ostinel bench)\n");
    return 0;
  }
  std::printf("Metronome under load; load: %s\n", bench::BusyLoad::kDescription);
  testing::SandboxedFolders folders;
  int status = 0;
  {
    testing::RealMixer real;
    for (const bool loaded : {false, true}) {
      if (run(real, folders.path(), loaded) < 0) status = 1;
    }
    QCoro::waitFor(real.playback.dispose());
  }
  return status;
}
