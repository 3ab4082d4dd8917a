#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

namespace ostinel::bench {

// Median wall time of `runs` calls, in seconds.
inline double medianSeconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a shell command; false when it fails (the reference tool is missing, for example).
inline bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A 16-bit stereo WAV of `seconds` of two detuned tones with a little noise.
inline void writeTestWav(const std::filesystem::path& path, int seconds, int rate = 44100) {
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::vector<std::uint8_t> bytes(dsp::kWavHeaderSize + frames * 4u);
  const auto header = dsp::canonicalWavHeader(frames * 4u, static_cast<std::uint32_t>(rate), 2);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::uint32_t noise = 12345;
  for (std::uint32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    const double l = 0.4 * std::sin(2 * M_PI * 220 * t) + 0.05 * ((noise >> 16) / 65536.0 - 0.5);
    const double r = 0.4 * std::sin(2 * M_PI * 331 * t);
    dsp::le::putU16(&bytes[dsp::kWavHeaderSize + 4 * i], static_cast<std::uint16_t>(static_cast<std::int16_t>(l * 32767)));
    dsp::le::putU16(&bytes[dsp::kWavHeaderSize + 4 * i + 2], static_cast<std::uint16_t>(static_cast<std::int16_t>(r * 32767)));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `body` in a child process, so that its peak resident memory is its own: the wall time
// and that peak (in kB, above what a child doing nothing holds). Exits when the child fails.
struct ChildRun {
  double seconds = 0;
  long peakKb = 0;
};
inline ChildRun runInChild(const std::function<void()>& body) {
  auto child = [](const std::function<void()>& work) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      work();
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the measured work failed\n");
      std::exit(1);
    }
    return ChildRun{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    usage.ru_maxrss};
  };
  ChildRun run = child(body);
  run.peakKb -= child([] {}).peakKb;
  return run;
}

inline std::filesystem::path scratchDir() {
  auto dir = std::filesystem::temp_directory_path() / "ostinel_bench";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace ostinel::bench
