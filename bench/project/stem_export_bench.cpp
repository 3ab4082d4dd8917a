// Export Tracks and the measured mix export, on eight stereo 16-bit tracks of 3 minutes
// generated here. Each figure beside its reference in the same run:
//   eight track files, time        vs  sox writing the same eight files from the sources,
//                                      with the same gain            (goal: at most 0.2x)
//   mix export measured as written vs  the same mix written without measuring
//                                      (loudness, true peak, clips)  (goal: at most 1.10x)
// Each the better of three, taken in turn: the machine is shared. Skips (exit 0) without sox.
#include <QFile>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "bench_support.h"
#include "dsp/mix_plan.h"
#include "project/mix_writer.h"
#include "project/mixdown_export.h"
#include "project/stem_export.h"
#include "project/stem_writer.h"

namespace {

using namespace ostinel;

constexpr int kTracks = 8;
constexpr int kSeconds = 180;

void report(const char* what, double ours, const char* reference, double theirs, double goal) {
  const double ratio = ours / theirs;
  std::printf("%-30s %7.3f s   %-22s %7.3f s   ratio %.3f (goal <= %.2f) %s\n", what, ours, reference, theirs,
              ratio, goal, ratio <= goal ? "ok" : "OVER");
}

// The better of three runs of each, taken in turn.
std::pair<double, double> betterOfThree(const std::function<void()>& ours, const std::function<void()>& theirs) {
  double a = 1e30;
  double b = 1e30;
  for (int round = 0; round < 3; ++round) {
    a = std::min(a, bench::runInChild(ours).seconds);
    b = std::min(b, bench::runInChild(theirs).seconds);
  }
  return {a, b};
}

// As Export Tracks writes them, without the final sync: sox syncs nothing either.
void writeStems(const std::vector<project::ProjectTrack>& tracks, const std::string& root) {
  const std::vector<dsp::TrackData> stems = project::stemTracks(tracks, false);
  std::vector<QString> paths;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const QString path = QString::fromStdString(root + "/stem" + std::to_string(i) + ".wav");
    QFile(path).open(QIODevice::WriteOnly);  // the files exist, as the export's new files do
    paths.push_back(path);
  }
  project::writeStemFiles(stems, 1.0, {}, paths, project::songFrames(stems), nullptr, false);
}

}  // namespace

int main() {
  if (!bench::shell("command -v sox")) {
    std::printf("skipped: sox is needed as the reference\n");
    return 0;
  }
  console::setSink([](std::string_view) {});
  const std::filesystem::path scratch = bench::scratchDir() / "stems";
  std::filesystem::create_directories(scratch);
  const std::string root = scratch.string();
  std::vector<project::ProjectTrack> tracks;
  std::vector<dsp::TrackData> mix;
  for (int i = 0; i < kTracks; ++i) {
    const std::string path = root + "/take" + std::to_string(i) + ".wav";
    bench::writeTestWav(path, kSeconds);
    tracks.push_back({.id = i, .name = QString::number(i), .volume = 0.8, .audioFilePath = QString::fromStdString(path)});
    mix.push_back({.audioFilePath = path, .volume = 0.8});
  }
  std::printf("%d stereo 16-bit tracks of %d s at 44100 Hz\n", kTracks, kSeconds);
  bench::shell("cat " + root + "/take*.wav");  // into the page cache for both sides

  std::string soxAll;
  for (int i = 0; i < kTracks; ++i) {
    soxAll += "sox -V1 " + root + "/take" + std::to_string(i) + ".wav " + root + "/sox" + std::to_string(i) +
              ".wav vol 0.8; ";
  }
  const auto [stems, sox] = betterOfThree([&] { writeStems(tracks, root); }, [&] { bench::shell(soxAll); });
  report("Export Tracks (8 files)", stems, "sox, 8 files", sox, 0.2);

  const std::string mixPath = root + "/mix.wav";
  const auto [measured, plain] = betterOfThree(
      [&] {
        QFile out(QString::fromStdString(mixPath));
        if (!out.open(QIODevice::WriteOnly)) _exit(1);
        project::writeMix(dsp::MixPlan::load(mix, 1.0), {}, out);
      },
      [&] {
        QFile out(QString::fromStdString(mixPath));
        if (!out.open(QIODevice::WriteOnly) || !project::writeMixdownWav(mix, 1.0, out)) _exit(1);
      });
  report("Mix export, measured", measured, "not measured", plain, 1.10);
  std::filesystem::remove_all(scratch);
  return 0;
}
