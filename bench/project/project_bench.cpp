// Eight stereo 16-bit tracks of three minutes, generated here, then each operation timed
// against the reference tool doing the same work on the same files in the same run:
//   mixdown to WAV bytes   vs  sox -m          (goal: at most 0.15x)
//   the same tracks at 48 kHz 24-bit  vs  sox -m ... rate 44100  (goal: at most 1.0x)
//   MP3 export of the mix  vs  lame -b 128     (goal: at most 1.05x)
//   saving the project     vs  zip -1          (goal: at most 0.5x)
//   loading the project    vs  unzip           (goal: at most 1.0x)
//   peak memory of the mixdown vs file sizes + 16 bytes per frame (goal: at most 1.1x)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "bench_support.h"
#include "dsp/byte_source.h"
#include "dsp/wav_format.h"
#include "project/mixdown_export.h"
#include "project/project_archive.h"
#include "project/project_loader.h"

namespace {

using namespace ostinel;

constexpr int kTracks = 8;
constexpr int kRate = 44100;
constexpr int kFrames = 3 * 60 * kRate;

double seconds(const std::function<void()>& work, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Something like a recording: a few partials with a slow vibrato and some noise, so that
// deflate saves about as little as it does on real takes.
void writeTrack(const std::string& path, int index) {
  std::mt19937 random(static_cast<unsigned>(index));
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(kFrames));
  const double base = 110.0 * (1 + index);
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = 0.2 * std::sin(2 * M_PI * base * t + 0.3 * std::sin(2 * M_PI * 5 * t)) +
                     0.05 * std::sin(2 * M_PI * base * 2.01 * t) + noise(random);
    samples[2 * static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v * 32767));
    samples[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int16_t>(std::lround(v * 0.8 * 32767));
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size() * 2), kRate, 2);
  QFile file(QString::fromStdString(path));
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * 2));
}

// The same kind of track at 48 kHz in 24 bits, as other recorders write them: every one of
// them is decoded and resampled to the mix rate.
void writeTrack24(const std::string& path, int index) {
  constexpr int kRate48 = 48000;
  constexpr int kFrames48 = 3 * 60 * kRate48;
  std::mt19937 random(static_cast<unsigned>(index));
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<std::uint8_t> bytes(44 + 6 * static_cast<std::size_t>(kFrames48));
  const auto put = [](std::uint8_t* at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(bytes.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  put(&bytes[4], static_cast<std::uint32_t>(bytes.size() - 8), 4);
  put(&bytes[16], 16, 4);
  put(&bytes[20], 1, 2);
  put(&bytes[22], 2, 2);
  put(&bytes[24], kRate48, 4);
  put(&bytes[28], kRate48 * 6, 4);
  put(&bytes[32], 6, 2);
  put(&bytes[34], 24, 2);
  std::memcpy(&bytes[36], "data", 4);
  put(&bytes[40], static_cast<std::uint32_t>(6 * static_cast<std::size_t>(kFrames48)), 4);
  const double base = 110.0 * (1 + index);
  for (int i = 0; i < kFrames48; ++i) {
    const double t = static_cast<double>(i) / kRate48;
    const double v = 0.2 * std::sin(2 * M_PI * base * t + 0.3 * std::sin(2 * M_PI * 5 * t)) + noise(random);
    const auto left = static_cast<std::int32_t>(std::lround(v * 8388607));
    const auto right = static_cast<std::int32_t>(std::lround(v * 0.8 * 8388607));
    put(&bytes[44 + 6 * static_cast<std::size_t>(i)], static_cast<std::uint32_t>(left), 3);
    put(&bytes[47 + 6 * static_cast<std::size_t>(i)], static_cast<std::uint32_t>(right), 3);
  }
  QFile file(QString::fromStdString(path));
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// The eight tracks, written by `write` as root/track1<suffix> ...
std::vector<std::string> writeTracks(const std::string& root, const std::string& suffix,
                                     void (*write)(const std::string&, int)) {
  std::vector<std::string> files;
  for (int i = 0; i < kTracks; ++i) {
    files.push_back(root + "/track" + std::to_string(i + 1) + suffix);
    write(files.back(), i);
  }
  return files;
}

// The files as sox's inputs to a mix at unity gain.
std::string soxInputs(const std::vector<std::string>& files) {
  std::string inputs;
  for (const auto& f : files) inputs.append(" -v 1 ").append(f);
  return inputs;
}

std::vector<dsp::TrackData> tracksIn(const std::vector<std::string>& files) {
  std::vector<dsp::TrackData> tracks;
  for (const auto& f : files) tracks.push_back({.audioFilePath = f});
  return tracks;
}

// Peak resident memory (kB) of a child that runs `work`, minus that of a child that does not.
long peakKb(const std::function<void()>& work) {
  return bench::runInChild(work).peakKb;
}

void report(const char* what, double ours, const char* tool, double theirs, double goal) {
  const double ratio = ours / theirs;
  std::printf("%-28s %7.3f s   %-16s %7.3f s   ratio %.3f (goal <= %.2f) %s\n", what, ours, tool, theirs,
              ratio, goal, ratio <= goal ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  const bool mixdownOnly = argc > 1 && std::string(argv[1]) == "mixdown";
  console::setSink([](std::string_view) {});  // the mixer's lines would drown the figures
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::vector<std::string> files = writeTracks(root, ".wav", writeTrack);
  const auto tracks = tracksIn(files);
  std::printf("%d stereo 16-bit tracks of 3 minutes at %d Hz (%.0f MB)\n", kTracks, kRate,
              kTracks * (44.0 + 4.0 * kFrames) / 1e6);

  // Mixdown.
  const double sox = seconds([&] { run("sox -V1 -m" + soxInputs(files) + " " + root + "/sox_mix.wav"); }, 3);
  QByteArray wav;
  const double mix = seconds([&] { wav = *project::renderMixdownWav(tracks); }, 5);
  report("mixdown to WAV bytes", mix, "sox -m", sox, 0.15);

  // Every track at 48 kHz 24-bit: decoded and resampled, against sox mixing and resampling.
  const std::vector<std::string> files24 = writeTracks(root, "_48k24.wav", writeTrack24);
  const auto tracks24 = tracksIn(files24);
  const double sox24 = seconds(
      [&] { run("sox -V1 -m" + soxInputs(files24) + " -b 16 " + root + "/sox_mix48.wav rate 44100"); }, 3);
  const double mix24 = seconds([&] { project::renderMixdownWav(tracks24); }, 3);
  report("48 kHz 24-bit mixdown", mix24, "sox -m, rate", sox24, 1.0);
  for (const auto& f : files24) QFile::remove(QString::fromStdString(f));
  if (mixdownOnly) return 0;

  // MP3 export.
  QFile mixed(QString::fromStdString(root + "/mix.wav"));
  mixed.open(QIODevice::WriteOnly);
  mixed.write(wav);
  mixed.close();
  const double lame =
      seconds([&] { run("lame --silent -b 128 " + root + "/mix.wav " + root + "/lame.mp3"); }, 2);
  const double mp3 = seconds([&] { project::renderMixdownMp3(tracks); }, 2);
  report("MP3 export of the mix", mp3, "lame -b 128", lame, 1.05);

  // Saving and loading.
  std::vector<project::ArchiveFile> entries;
  for (std::size_t i = 0; i < files.size(); ++i)
    entries.push_back({"track" + std::to_string(i + 1) + ".wav", files[i]});
  const std::string document(2000, ' ');
  const double zip =
      seconds([&] { run("cd " + root + " && rm -f ref.zip && zip -q -1 ref.zip track*.wav"); }, 2);
  const std::string archive = root + "/project.otx";
  const double save =
      seconds([&] { project::writeProjectArchive(archive, "{\"bpm\":120,\"tracks\":[]}", entries); }, 3);
  report("saving the project", save, "zip -1", zip, 0.5);

  const double unzip = seconds(
      [&] { run("rm -rf " + root + "/ref_out && unzip -q " + archive + " -d " + root + "/ref_out"); }, 3);
  int loads = 0;
  const double load = seconds(
      [&] {
        const QString folder = dir.path() + "/session_" + QString::number(++loads);
        project::loadProjectArchive(dsp::FileBytes(archive), folder, 1ull << 40);
        QDir(folder).removeRecursively();
      },
      3);
  report("loading the project", load, "unzip", unzip, 1.0);
  std::printf("archive %.1f MB of %.1f MB (deflate level 1)\n",
              static_cast<double>(QFile(QString::fromStdString(archive)).size()) / 1e6,
              kTracks * 4.0 * kFrames / 1e6);

  // Peak memory of the mixdown against the bound of the whole-file design.
  const double bound = kTracks * (44.0 + 4.0 * kFrames) + 16.0 * kFrames;
  const long peak = peakKb([&] { project::renderMixdownWav(tracks); });
  std::printf("%-28s %7.1f MB   bound %7.1f MB   ratio %.3f (goal <= 1.10) %s\n", "mixdown peak memory",
              static_cast<double>(peak) * 1024 / 1e6, bound / 1e6, static_cast<double>(peak) * 1024 / bound,
              static_cast<double>(peak) * 1024 <= 1.1 * bound ? "ok" : "OVER");
  return 0;
}
