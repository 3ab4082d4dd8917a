// The mix's cost per output frame per voice (8 stereo 16-bit voices at 44.1 kHz, budget
// 1.5 ns), beside sox mixing eight files of the same kind to nowhere; the same voices played
// from disk beside them held in memory (budget 1.5 ns too); and what the meters'
// measurement adds to it (the same voices metered and not, budget 2 %).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer_core.h"
#include "audio/sound_reader.h"
#include "dsp/audio_source.h"
#include "bench_support.h"

namespace {

using namespace ostinel;

constexpr int kVoices = 8;
constexpr std::size_t kBlock = 256;
constexpr std::size_t kFrames = 44100 * 120;

// Eight looping voices of the files, metered as track voices are or not.
std::unique_ptr<audio::MixerCore> coreOf(const std::vector<audio::SoundRef>& sounds, bool metered) {
  auto core = std::make_unique<audio::MixerCore>(44100);
  for (int i = 0; i < kVoices; ++i) {
    const auto handle =
        core->play(sounds[static_cast<std::size_t>(i)], 0.5, -0.75 + 0.2 * i, false, 0, metered);
    core->setLooping(*handle, true);
  }
  return core;
}

// Mixes `frames`, taking the peaks every 100 ms as the meters do.
void mix(audio::MixerCore& core, std::size_t frames) {
  constexpr std::size_t kMeterBlocks = 4410 / kBlock + 1;
  std::vector<float> out(kBlock * 2);
  std::size_t blocks = 0;
  for (std::size_t done = 0; done < frames; done += kBlock) {
    std::fill(out.begin(), out.end(), 0.0f);
    core.render(out.data(), kBlock);
    if (++blocks % kMeterBlocks == 0) core.takeMasterPeak();
  }
}

// Seconds the audio thread spends mixing kFrames of voices played from disk. The reader reads
// ahead between stretches of blocks (as its thread would meanwhile), outside the time taken.
double mixStreamedSeconds(audio::MixerCore& core, audio::SoundReader& reader, int runs) {
  constexpr std::size_t kBetweenReads = 32;  // 8192 frames: well within the chunk read ahead
  std::vector<float> out(kBlock * 2);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    double seconds = 0;
    for (std::size_t done = 0; done < kFrames;) {
      reader.readOnce();
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < kBetweenReads && done < kFrames; ++i, done += kBlock) {
        std::fill(out.begin(), out.end(), 0.0f);
        core.render(out.data(), kBlock);
      }
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The whole file in memory, as a sound held there.
audio::SoundRef inMemory(const std::string& path) {
  const dsp::AudioSourceRef source = dsp::openAudioFile(path);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(source->format().frames * source->format().channels));
  source->read(0, source->format().frames, samples.data());
  return std::make_shared<const audio::Sound>(path, 44100, source->format().channels, std::move(samples));
}

// Seconds to mix kFrames in the audio thread's blocks.
double mixSeconds(audio::MixerCore& core, int runs) {
  return bench::medianSeconds(runs, [&] { mix(core, kFrames); });
}

// Seconds of this thread's CPU clock to mix `frames`.
double mixCpuSeconds(audio::MixerCore& core, std::size_t frames) {
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double start = now();
  mix(core, frames);
  return now() - start;
}

}  // namespace

int main() {
  constexpr int kSeconds = 10;
  const auto dir = bench::scratchDir();
  std::string soxInputs;
  std::vector<audio::SoundRef> sounds;
  std::vector<audio::SoundRef> fromDisk;
  audio::SoundReader reader(false);
  for (int i = 0; i < kVoices; ++i) {
    const auto path = dir / ("voice" + std::to_string(i) + ".wav");
    bench::writeTestWav(path, kSeconds);
    // Appended piece by piece: g++ 12 warns (-Wrestrict, a false alarm) on "literal" + temporary.
    soxInputs.append(" ").append(path.string());
    sounds.push_back(inMemory(path.string()));
    fromDisk.push_back(std::make_shared<const audio::Sound>(path.string(), 44100, dsp::openAudioFile(path.string()), &reader));
  }
  const auto plain = coreOf(sounds, false);
  const auto metered = coreOf(sounds, true);
  const double seconds = mixSeconds(*plain, 3);
  const double ours = seconds * 1e9 / (static_cast<double>(kFrames) * kVoices);
  std::printf("Mixing: %.3f ns per output frame per voice (%d stereo 16-bit voices, 44.1 kHz, blocks of %zu); budget 1.5 ns: %s\n",
              ours, kVoices, kBlock, ours <= 1.5 ? "met" : "MISSED");
  const auto streamed = coreOf(fromDisk, false);
  const double streamedNs = mixStreamedSeconds(*streamed, reader, 3) * 1e9 / (static_cast<double>(kFrames) * kVoices);
  std::printf("Mixing from disk: %.3f ns per output frame per voice, %.3f ns held in memory; ratio %.2f; budget 1.5 ns: %s\n",
              streamedNs, ours, streamedNs / ours, streamedNs <= 1.5 ? "met" : "MISSED");
  double sox = 0;
  const bool haveSox = bench::shell("command -v sox");
  if (haveSox) sox = bench::medianSeconds(3, [&] { bench::shell("sox -m" + soxInputs + " -t raw /dev/null"); });
  if (haveSox) {
    const double soxNs = sox * 1e9 / (44100.0 * kSeconds * kVoices);
    std::printf("Mixing: sox -m of the same 8 files: %.3f ns per frame per voice; ratio sox/ours %.1f\n", soxNs, soxNs / ours);
  } else {
    std::printf("Mixing: sox not found, no reference measured\n");
  }

  // Many short alternating runs timed on this thread's own clock, the fastest of each kept:
  // other work on the machine only ever adds time, and weighs on both sides alike.
  constexpr std::size_t kShort = 44100 * 5;
  double without = 1e30;
  double with = 1e30;
  for (int round = 0; round < 60; ++round) {
    without = std::min(without, mixCpuSeconds(*plain, kShort));
    with = std::min(with, mixCpuSeconds(*metered, kShort));
  }
  const double cost = with / without - 1.0;
  const double scale = 1e9 / (static_cast<double>(kShort) * kVoices);
  std::printf(
      "Meters: mixing %.3f ns without, %.3f ns with the peaks measured (per frame per voice); cost %+.2f %% "
      "(budget 2 %%): %s\n",
      without * scale, with * scale, 100 * cost, cost < 0.02 ? "met" : "MISSED");
  return 0;
}
