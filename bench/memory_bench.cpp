// What a loaded 3-minute 16-bit stereo WAV adds to the resident memory (at most 1.05 × its
// PCM size).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "audio/decoder.h"
#include "bench_support.h"

namespace {

double residentBytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace

int main() {
  using namespace ostinel;
  const auto wav = bench::scratchDir() / "memory_three_minutes.wav";
  bench::writeTestWav(wav, 180);
  malloc_trim(0);
  const double pcm = 180.0 * 44100 * 4;
  const double before = residentBytes();
  const auto sound = audio::decodeFile(wav.string(), 44100);
  malloc_trim(0);
  const double after = residentBytes();
  const double ratio = (after - before) / pcm;
  std::printf("Memory: loading 3 min of 16-bit stereo (PCM %.1f MB) added %.1f MB resident = %.3f x PCM; budget 1.05: %s (held as %s)\n",
              pcm / 1e6, (after - before) / 1e6, ratio, ratio <= 1.05 ? "met" : "MISSED",
              sound->isInt16() ? "16-bit" : "float");
  return 0;
}
