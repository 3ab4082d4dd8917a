// The tuner's pitch page: UI-thread time from a full 24576-byte buffer arriving to the note
// drawn on the page (accumulation, analysis, the page's repaint). Budget: 2 ms. Reference, in
// the same run: `aubiopitch -p yinfft` analysing buffers of the same size (analysis alone).

#include <QApplication>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "dsp/pitch_analysis_p.h"
#include "dsp/wav_format.h"
#include "recorder/fake_capture.h"
#include "support/waveforms.h"
#include "ui/pitch_detector_tab_p.h"
#include "ui/tuner_dialog.h"
#include "ui_bench_support.h"

namespace {

using namespace ostinel;
using bench::median;
using bench::runFor;
using bench::threadCpuMs;
namespace wf = testing::waveforms;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSamples = ui::PitchDetectorTab::kAnalysisBytes / 2;

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The tone page's engine side, silent: this benchmark never plays a tone.
class NoTones : public audio::TonePlayer {
 public:
  QCoro::Task<audio::SoundRef> loadFile(const QString&) override { co_return audio::SoundRef(); }
  audio::VoiceHandle play(const audio::SoundRef&, double, audio::LoopFrames) override { return 0; }
  void setVolume(audio::VoiceHandle, double) override {}
  void stop(audio::VoiceHandle) override {}
  void release(const audio::SoundRef&) override {}
};

// Seconds of wall time of a reference tool run (our own fixed arguments and files).
double runTool(const std::string& command) {
  const double start = wallMs();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status == 0 ? (wallMs() - start) / 1e3 : -1.0;
}

void writeWav(const std::filesystem::path& path, const Bytes& pcm) {
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(pcm.size()), 44100, 1);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir scratch;

  bench::FakeMixer fake;
  NoTones tones;
  recorder::testing::FakeCapture::Shared capture;

  QWidget host;
  host.resize(1920, 1080);
  host.show();
  const ui::ToolServices tools{
      .tonePlayer = [&]() -> audio::TonePlayer& { return tones; },
      .newCapture = [&] { return std::make_unique<recorder::testing::FakeCapture>(capture); }};
  auto* dialog = new ui::TunerDialog(&host, fake.mixer, tools);
  dialog->open();
  dialog->tabBar()->setCurrentIndex(1);
  runFor(300);
  const ui::PitchDetectorTab* page = dialog->pitchTab();
  if (capture.stream == nullptr || !page->isListening()) {
    std::printf("bench_ui_pitch: the page did not start listening\n");
    return 1;
  }

  // Guitar-like tones on every string and a few sines, alternating so every buffer changes
  // what is drawn; each arrives as the input delivers it, in chunks of 4410 bytes.
  std::vector<QByteArray> buffers;
  for (const double f : {82.41, 440.0, 110.0, 452.0, 146.83, 196.0, 246.94, 329.63, 430.0}) {
    const Bytes pcm = wf::pcm16(wf::harmonicTone(f, kSamples));
    buffers.emplace_back(reinterpret_cast<const char*>(pcm.data()), static_cast<qsizetype>(pcm.size()));
  }
  constexpr qsizetype kChunk = 4410;
  std::vector<double> cpu;
  std::vector<double> wall;
  std::vector<double> handling;  // of the CPU time: the chunk handler (analysis, new texts)
  std::vector<double> analysis;  // of that: the analysis alone
  for (int round = 0; round < 300; ++round) {
    const QByteArray& buffer = buffers[static_cast<std::size_t>(round) % buffers.size()];
    for (qsizetype at = 0; at + kChunk < buffer.size(); at += kChunk)
      capture.stream->deliver(buffer.sliced(at, kChunk));
    const QByteArray last = buffer.sliced(buffer.size() / kChunk * kChunk);
    QApplication::processEvents();  // nothing else pending when the last chunk comes
    const double cpuStart = threadCpuMs();
    const double wallStart = wallMs();
    capture.stream->deliver(last);  // the chunk that fills the buffer
    handling.push_back(threadCpuMs() - cpuStart);
    QApplication::processEvents();  // the layout and the paint it asked for: the note drawn
    cpu.push_back(threadCpuMs() - cpuStart);
    wall.push_back(wallMs() - wallStart);
    const double analysisStart = threadCpuMs();
    (void)dsp::detail::analyzePitch(std::span(reinterpret_cast<const std::uint8_t*>(buffer.constData()),
                                              static_cast<std::size_t>(buffer.size())));
    analysis.push_back(threadCpuMs() - analysisStart);
  }
  const double ours = median(cpu);
  std::printf(
      "bench_ui_pitch: full buffer to drawn note (300 buffers, median): %.3f ms UI-thread CPU, %.3f ms wall;"
      " worst %.3f ms CPU\n",
      ours, median(wall), *std::max_element(cpu.begin(), cpu.end()));
  std::printf(
      "bench_ui_pitch: of which the chunk handler %.3f ms (the analysis alone %.3f ms), layout and paint "
      "%.3f ms\n",
      median(handling), median(analysis), ours - median(handling));

  // The reference: aubiopitch on 1 and on 1000 such buffers; the difference is its time per
  // analysis without its start-up. Alternating runs, medians of five.
  const std::filesystem::path dir = scratch.path().toStdString();
  Bytes all;
  for (int i = 0; i < 1000; ++i) {
    const QByteArray& b = buffers[static_cast<std::size_t>(i) % buffers.size()];
    all.insert(all.end(), b.begin(), b.end());
  }
  writeWav(dir / "one.wav", Bytes(buffers[0].begin(), buffers[0].end()));
  writeWav(dir / "all.wav", all);
  const std::string tool = "aubiopitch -p yinfft -B 12288 -H 12288 -i ";
  std::vector<double> ones;
  std::vector<double> thousands;
  runTool(tool + (dir / "one.wav").string());  // warm the caches
  for (int run = 0; run < 5; ++run) {
    ones.push_back(runTool(tool + (dir / "one.wav").string()));
    thousands.push_back(runTool(tool + (dir / "all.wav").string()));
  }
  if (median(ones) < 0 || median(thousands) < 0) {
    std::printf("bench_ui_pitch: aubiopitch not available (install aubio-tools)\n");
  } else {
    const double perAnalysisMs = (median(thousands) - median(ones)) / 999.0 * 1e3;
    std::printf("bench_ui_pitch: reference, aubiopitch yinfft analysis alone: %.3f ms per buffer\n",
                perAnalysisMs);
    std::printf("bench_ui_pitch: ratio ours/aubiopitch %.2f\n", ours / perAnalysisMs);
  }
  std::printf("bench_ui_pitch: budget 2 ms -> %s (%.2f of it)\n", ours < 2.0 ? "met" : "MISSED", ours / 2.0);
  dialog->finish();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
