// The waveform peaks of a one-hour 16-bit stereo WAV, computed and stored in the peak cache,
// beside `sox file -n stat` reading the same file in the same run (ours should take at most
// half its time), then read back from the cache; and the cache's size beside the audio's
// (at most 1 %).
#include <cstdio>
#include <filesystem>

#include "bench_support.h"
#include "dsp/peak_file.h"

int main() {
  using namespace ostinel;
  namespace fs = std::filesystem;
  const fs::path dir = bench::scratchDir();
  const fs::path wav = dir / "one_hour.wav";
  const fs::path cache = dir / "peaks";
  if (!fs::exists(wav) || fs::file_size(wav) != dsp::kWavHeaderSize + 44100ull * 3600 * 4) {
    std::printf("writing a one-hour stereo WAV (635 MB) into %s ...\n", dir.c_str());
    bench::writeTestWav(wav, 3600);
  }
  bench::shell("cat " + wav.string() + " > /dev/null");  // in the page cache for both sides

  const auto build = [&] {
    fs::remove_all(cache);
    if (dsp::loadPeaks(wav.string(), cache.string()).fromCache)
      std::printf("unexpected: read from the cache\n");
  };
  const double ours = bench::medianSeconds(3, build);
  const double reuse = bench::medianSeconds(5, [&] {
    if (!dsp::loadPeaks(wav.string(), cache.string()).fromCache) std::printf("unexpected: computed again\n");
  });
  const auto key = dsp::peakFileKeyOf(wav.string());
  const double cacheBytes = static_cast<double>(fs::file_size(dsp::peakFilePath(cache.string(), *key)));
  const double fraction = cacheBytes / static_cast<double>(fs::file_size(wav));
  std::printf("Peaks of one hour (44.1 kHz stereo 16-bit): computed and stored %.0f ms, read back %.1f ms\n",
              ours * 1e3, reuse * 1e3);
  std::printf("Peak cache: %.2f MB = %.3f %% of the audio (at most 1 %% wanted): %s\n", cacheBytes / 1e6,
              fraction * 100, fraction <= 0.01 ? "met" : "MISSED");
  if (!bench::shell("command -v sox")) {
    std::printf("sox not found, no reference measured\n");
    return 0;
  }
  const double sox = bench::medianSeconds(3, [&] { bench::shell("sox " + wav.string() + " -n stat"); });
  std::printf("sox -n stat %.0f ms; ratio ours/sox %.2f (at most 0.5 wanted): %s\n", sox * 1e3, ours / sox,
              ours / sox <= 0.5 ? "met" : "MISSED");
  return 0;
}
