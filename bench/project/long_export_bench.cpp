// Export of an evening's rehearsal: eight stereo 16-bit tracks of 60 minutes, generated
// here, mixed straight into a file. Each figure beside the reference tool on the same files
// in the same run:
//   WAV export, time             vs  sox -m                (goal: at most 0.15x)
//   WAV export, peak resident memory                       (goal: at most 200 MB)
//   MP3 export, time             vs  lame -b 128 of the mix (goal: at most 1.05x)
// Skips (exit 0) when sox or lame is missing.
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "bench_support.h"
#include "dsp/little_endian.h"
#include "dsp/wav_format.h"
#include "project/mixdown_export.h"

namespace {

using namespace ostinel;

constexpr int kTracks = 8;
constexpr int kRate = 44100;
constexpr std::int64_t kFrames = 60LL * 60 * kRate;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Something like a take: two partials and some noise, written a block at a time so that
// generating it costs no memory either.
void writeTake(const std::string& path, int seed) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(kFrames * 4), kRate, 2);
  std::fwrite(header.data(), 1, header.size(), f);
  std::vector<std::int16_t> block(2 * 65536);
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(seed);
  const double step1 = 2 * M_PI * (110.0 * (seed + 1)) / kRate;
  const double step2 = 2 * M_PI * (163.0 + seed) / kRate;
  double phase1 = 0;
  double phase2 = 0;
  for (std::int64_t done = 0; done < kFrames;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(65536, kFrames - done));
    for (std::size_t i = 0; i < n; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double hiss = 0.02 * ((noise >> 16) / 65536.0 - 0.5);
      block[2 * i] = static_cast<std::int16_t>((0.1 * std::sin(phase1) + hiss) * 32767);
      block[2 * i + 1] = static_cast<std::int16_t>((0.1 * std::sin(phase2) + hiss) * 32767);
      phase1 += step1;
      phase2 += step2;
    }
    phase1 = std::fmod(phase1, 2 * M_PI);
    phase2 = std::fmod(phase2, 2 * M_PI);
    std::fwrite(block.data(), 4, n, f);
    done += static_cast<std::int64_t>(n);
  }
  std::fclose(f);
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void report(const char* what, double ours, const char* tool, double theirs, double goal) {
  const double ratio = ours / theirs;
  std::printf("%-24s %8.2f s   %-14s %8.2f s   ratio %.3f (goal <= %.2f) %s\n", what, ours, tool, theirs,
              ratio, goal, ratio <= goal ? "ok" : "OVER");
}

}  // namespace

int main() {
  if (!have("sox") || !have("lame")) {
    std::printf("skipped: sox and lame are needed as references\n");
    return 0;
  }
  console::setSink([](std::string_view) {});
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  std::vector<dsp::TrackData> tracks;
  std::string soxInputs;
  for (int i = 0; i < kTracks; ++i) {
    const std::string path = root + "/take" + std::to_string(i) + ".wav";
    writeTake(path, i);
    tracks.push_back({.audioFilePath = path, .volume = 0.8, .pan = (i % 3 - 1) * 0.5});
    soxInputs += " " + path;
  }
  std::printf("%d stereo 16-bit tracks of 60 minutes at %d Hz (%.0f MB)\n", kTracks, kRate,
              kTracks * 4.0 * static_cast<double>(kFrames) / 1e6);
  // Read once, so that both sides find the files in the page cache.
  shell("cat" + soxInputs + " >/dev/null");

  const std::string ourWav = root + "/ours.wav";
  const bench::ChildRun wav = bench::runInChild([&] {
    QFile out(QString::fromStdString(ourWav));
    if (!out.open(QIODevice::WriteOnly) || !project::writeMixdownWav(tracks, 1.0, out)) _exit(1);
  });
  const bench::ChildRun sox =
      bench::runInChild([&] { shell("sox -V1 -m" + soxInputs + " " + root + "/sox.wav"); });
  QFile::remove(QString::fromStdString(root + "/sox.wav"));
  report("WAV export", wav.seconds, "sox -m", sox.seconds, 0.15);
  std::printf("%-24s %8.1f MB   (goal <= 200 MB) %s\n", "WAV export peak memory",
              static_cast<double>(wav.peakKb) / 1024.0, wav.peakKb <= 200 * 1024 ? "ok" : "OVER");

  // Each twice, in turn, the better of two: the machine is shared and the encoder is long.
  bench::ChildRun mp3;
  double lame = 1e30;
  for (int round = 0; round < 2; ++round) {
    const bench::ChildRun ours = bench::runInChild([&] {
      QFile out(QString::fromStdString(root + "/ours.mp3"));
      if (!out.open(QIODevice::ReadWrite) || !project::writeMixdownMp3(tracks, 1.0, out)) _exit(1);
    });
    if (round == 0 || ours.seconds < mp3.seconds) mp3 = ours;
    lame = std::min(lame, bench::runInChild([&] {
                            shell("lame --silent -b 128 " + ourWav + " " + root + "/lame.mp3");
                          }).seconds);
  }
  report("MP3 export", mp3.seconds, "lame -b 128", lame, 1.05);
  std::printf("%-24s %8.1f MB\n", "MP3 export peak memory", static_cast<double>(mp3.peakKb) / 1024.0);
  return 0;
}
