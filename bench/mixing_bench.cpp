// The mix's cost per output frame per voice (8 stereo 16-bit voices at 44.1 kHz, budget
// 1.5 ns), beside sox mixing eight files of the same kind to nowhere.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/decoder.h"
#include "audio/mixer_core.h"
#include "bench_support.h"

int main() {
  using namespace ostinel;
  constexpr int kVoices = 8;
  constexpr int kSeconds = 10;
  const auto dir = bench::scratchDir();
  std::string soxInputs;
  audio::MixerCore core(44100);
  for (int i = 0; i < kVoices; ++i) {
    const auto path = dir / ("voice" + std::to_string(i) + ".wav");
    bench::writeTestWav(path, kSeconds);
    // Appended piece by piece: g++ 12 warns (-Wrestrict, a false alarm) on "literal" + temporary.
    soxInputs.append(" ").append(path.string());
    const auto handle = core.play(audio::decodeFile(path.string(), 44100), 0.5, -0.75 + 0.2 * i, false);
    core.setLooping(*handle, true);
  }
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kFrames = 44100 * 120;
  std::vector<float> out(kBlock * 2);
  const double seconds = bench::medianSeconds(3, [&] {
    for (std::size_t done = 0; done < kFrames; done += kBlock) {
      std::fill(out.begin(), out.end(), 0.0f);
      core.render(out.data(), kBlock);
    }
  });
  const double ours = seconds * 1e9 / (static_cast<double>(kFrames) * kVoices);
  std::printf("Mixing: %.3f ns per output frame per voice (%d stereo 16-bit voices, 44.1 kHz, blocks of %zu); budget 1.5 ns: %s\n",
              ours, kVoices, kBlock, ours <= 1.5 ? "met" : "MISSED");
  double sox = 0;
  const bool haveSox = bench::shell("command -v sox");
  if (haveSox) sox = bench::medianSeconds(3, [&] { bench::shell("sox -m" + soxInputs + " -t raw /dev/null"); });
  if (haveSox) {
    const double soxNs = sox * 1e9 / (44100.0 * kSeconds * kVoices);
    std::printf("Mixing: sox -m of the same 8 files: %.3f ns per frame per voice; ratio sox/ours %.1f\n", soxNs, soxNs / ours);
  } else {
    std::printf("Mixing: sox not found, no reference measured\n");
  }
  return 0;
}
