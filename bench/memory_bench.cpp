// Resident memory with eight tracks loaded and playing from disk: 8 × 60 minutes within
// 150 MB in all, and the same as 8 × 5 minutes within ± 10 % (memory independent of the
// length). Also how long loading one such track takes (the UI thread's share of it is
// less: it only waits for the worker). Each case runs in a child process of its own, on 16-bit stereo WAVs written
// sparse (a header and a hole) into a temporary folder that is removed afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/decoder.h"
#include "audio/mixer_core.h"
#include "bench_support.h"

namespace {

using namespace ostinel;
constexpr int kTracks = 8;
constexpr int kRate = 44100;
constexpr std::size_t kBlock = 512;

double residentMb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

void writeSparseWav(const std::filesystem::path& path, int minutes) {
  const auto bytes = static_cast<std::uint32_t>(minutes) * 60u * kRate * 4u;
  const auto header = dsp::canonicalWavHeader(bytes, kRate, 2);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
      ::ftruncate(fd, static_cast<off_t>(header.size() + bytes)) != 0) {
    std::perror("writing the test files");
    std::exit(1);
  }
  ::close(fd);
}

// Plays `seconds` in real time, as the audio thread would, the disk reader's thread keeping up.
void play(audio::MixerCore& core, double seconds) {
  std::vector<float> out(2 * kBlock);
  const auto blockTime = std::chrono::microseconds(kBlock * 1'000'000 / kRate);
  auto next = std::chrono::steady_clock::now();
  for (double done = 0; done < seconds; done += static_cast<double>(kBlock) / kRate) {
    std::fill(out.begin(), out.end(), 0.0f);
    core.render(out.data(), kBlock);
    next += blockTime;
    std::this_thread::sleep_until(next);
  }
}

// Loads the tracks, plays a second, seeks near the end and plays to it; the peak resident
// memory of the process meanwhile, reported through a file.
void session(const std::filesystem::path& dir, int minutes, const std::filesystem::path& report) {
  audio::MixerCore core(kRate);
  std::vector<audio::SoundRef> sounds;
  std::vector<audio::VoiceHandle> voices;
  double peak = residentMb();
  double slowestLoad = 0;
  for (int i = 0; i < kTracks; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sounds.push_back(audio::decodeFile((dir / ("track" + std::to_string(i) + ".wav")).string(), kRate));
    slowestLoad = std::max(slowestLoad, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    voices.push_back(*core.play(sounds.back(), 0.5, 0.0, false, std::nullopt, true));
  }
  play(core, 1.0);
  peak = std::max(peak, residentMb());
  for (const auto voice : voices) core.seek(voice, minutes * 60.0 - 2.0);
  play(core, 1.0);
  peak = std::max(peak, residentMb());
  play(core, 1.2);
  peak = std::max(peak, residentMb());
  std::ofstream(report) << peak << " " << slowestLoad;
}

struct Measured {
  double peakMb = 0;
  double slowestLoadSeconds = 0;
};

Measured measure(int minutes) {
  const auto dir = bench::scratchDir() / ("memory_" + std::to_string(minutes) + "_minutes");
  std::filesystem::create_directories(dir);
  for (int i = 0; i < kTracks; ++i) writeSparseWav(dir / ("track" + std::to_string(i) + ".wav"), minutes);
  const auto report = dir / "peak.txt";
  bench::runInChild([&] { session(dir, minutes, report); });
  Measured measured;
  std::ifstream(report) >> measured.peakMb >> measured.slowestLoadSeconds;
  std::filesystem::remove_all(dir);
  return measured;
}

}  // namespace

int main() {
  const Measured hourRun = measure(60);
  const double hour = hourRun.peakMb;
  const double fiveMinutes = measure(5).peakMb;
  const double ratio = hour / fiveMinutes;
  std::printf("Memory: %d tracks x 60 min loaded and playing from disk: %.1f MB resident in all (budget 150 MB): %s\n",
              kTracks, hour, hour <= 150 ? "met" : "MISSED");
  std::printf("Memory: %d tracks x 5 min: %.1f MB; ratio 60 min / 5 min %.3f (budget 1 +- 0.10): %s\n", kTracks,
              fiveMinutes, ratio, std::abs(ratio - 1.0) <= 0.10 ? "met" : "MISSED");
  const double loadMs = hourRun.slowestLoadSeconds * 1e3;
  std::printf("Load: a 60 min 16-bit WAV loads in %.2f ms at most, on the worker (budget 50 ms of the UI thread): %s\n",
              loadMs, loadMs <= 50 ? "met" : "MISSED");
  return 0;
}
