// Peak resident memory while a project of about 500 MB loads (its entries unpacked into a
// session folder), above what an idle copy of this process holds, against unzip unpacking
// the same archive in the same run, and against reading the whole archive into memory
// first, as loads once did.
//   goal: peak <= 100 MB + the largest single file
// Optional argument: the archive's size in MB (default 500).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dsp/byte_source.h"
#include "dsp/wav_format.h"
#include "project/project_archive.h"
#include "project/project_loader.h"

namespace {

using namespace ostinel;

constexpr int kTracks = 6;
constexpr double kMb = 1024.0 * 1024.0;

// A stereo 16-bit take of `bytes` bytes of noisy tones, which deflate barely shrinks (as
// real recordings), written a block at a time.
void writeTake(const std::string& path, std::uint32_t bytes, unsigned seed) {
  QFile file(QString::fromStdString(path));
  file.open(QIODevice::WriteOnly);
  const auto header = dsp::canonicalWavHeader(bytes, 44100, 2);
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  std::mt19937 random(seed);
  std::vector<std::int16_t> block(1 << 20);
  for (std::uint32_t done = 0; done < bytes;) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<std::int16_t>(static_cast<int>(random() % 16384) - 8192);
    }
    const std::uint32_t n =
        std::min<std::uint32_t>(bytes - done, static_cast<std::uint32_t>(block.size() * 2));
    file.write(reinterpret_cast<const char*>(block.data()), n);
    done += n;
  }
}

// Peak resident memory (kB) of the program `arguments` names, read from its own VmHWM while
// it runs: what wait4 reports would include this process's memory from before the exec.
long peakOfProgram(const std::vector<std::string>& arguments) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  long peak = 0;
  int result = 0;
  while (waitpid(pid, &result, WNOHANG) == 0) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak = std::max(peak, std::atol(line.c_str() + 6));
    }
    usleep(2000);
  }
  if (!WIFEXITED(result) || WEXITSTATUS(result) != 0) {
    std::fprintf(stderr, "failed: %s\n", arguments[0].c_str());
    std::exit(1);
  }
  return peak;
}

double mb(long kb) {
  return static_cast<double>(kb) * 1024.0 / kMb;
}

}  // namespace

int main(int argc, char** argv) {
  const double archiveMb = argc > 1 ? std::atof(argv[1]) : 500.0;
  QTemporaryDir dir(QString::fromStdString((bench::scratchDir() / "load_memory_XXXXXX").string()));
  const std::string root = dir.path().toStdString();

  // The takes differ in length, so the largest single file is a clear figure.
  std::vector<project::ArchiveFile> files;
  std::uint32_t largest = 0;
  for (int i = 0; i < kTracks; ++i) {
    const double share = (1.0 + i) / (kTracks * (kTracks + 1) / 2.0);
    const auto bytes = static_cast<std::uint32_t>(archiveMb * kMb * share) & ~3u;
    const std::string path = root + "/take" + std::to_string(i + 1) + ".wav";
    writeTake(path, bytes, static_cast<unsigned>(i));
    files.push_back({"take" + std::to_string(i + 1) + ".wav", path});
    largest = std::max(largest, bytes + 44);
  }
  const std::string archive = root + "/project.otx";
  project::writeProjectArchive(archive, R"({"bpm":120,"tracks":[]})", files);
  for (const auto& f : files) QFile::remove(QString::fromStdString(f.sourcePath));
  const auto archiveSize = QFile(QString::fromStdString(archive)).size();

  int loads = 0;
  const auto unpackInto = [&] {
    return QString::fromStdString(root + "/session_" + std::to_string(++loads));
  };
  const QString ours = unpackInto();
  const long peak = bench::runInChild([&] {
                      project::loadProjectArchive(dsp::FileBytes(archive), ours, 1ull << 40);
                    }).peakKb;
  QDir(ours).removeRecursively();
  const QString whole = unpackInto();
  const long wholePeak =
      bench::runInChild([&] {
        QFile file(QString::fromStdString(archive));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        project::loadProjectArchive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              static_cast<std::size_t>(bytes.size())),
                                    whole, 1ull << 40);
      }).peakKb;
  QDir(whole).removeRecursively();
  const long unzipPeak = peakOfProgram({"unzip", "-q", archive, "-d", root + "/unzip_out"});

  const double goal = 100.0 + largest / kMb;
  std::printf("archive %.1f MB, %d takes, largest %.1f MB\n", static_cast<double>(archiveSize) / kMb, kTracks,
              largest / kMb);
  std::printf("%-30s %8.1f MB   goal <= %.1f MB (100 MB + the largest file) %s\n", "load peak resident",
              mb(peak), goal, mb(peak) <= goal ? "ok" : "OVER");
  std::printf("%-30s %8.1f MB   ratio %.2f\n", "unzip peak resident", mb(unzipPeak),
              static_cast<double>(peak) / static_cast<double>(std::max(unzipPeak, 1L)));
  std::printf("%-30s %8.1f MB   (the archive read whole first)\n", "whole-archive load peak", mb(wholePeak));
  return 0;
}
