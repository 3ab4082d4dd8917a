// The promise to musicians: every take recorded over a playing track lines up with it to
// the millisecond once the measured latency is applied. Runs on the private loopback audio server (null sink whose
// monitor is the default source), through the real engine, recorder and controller.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QFile>
#include <cmath>
#include <cstdlib>

#include "base/known_folders.h"
#include "base/log.h"
#include "dsp/wav_format.h"
#include "dsp/wav_reader_p.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr int kFirstClickMs = 100;
constexpr int kClickEveryMs = 500;

// Stereo clicks: 3 ms of a decaying 2 kHz tone every half second.
QString writeClickTrack(const QString& path, int seconds) {
  const int frames = seconds * kRate;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2, 0);
  for (int start = kFirstClickMs * kRate / 1000; start < frames; start += kClickEveryMs * kRate / 1000) {
    for (int i = 0; i < kRate * 3 / 1000 && start + i < frames; ++i) {
      const double v = 0.8 * std::exp(-i / 40.0) * std::sin(2 * M_PI * 2000.0 * i / kRate);
      const auto s = static_cast<std::int16_t>(v * 32767);
      samples[static_cast<std::size_t>(start + i) * 2] = s;
      samples[static_cast<std::size_t>(start + i) * 2 + 1] = s;
    }
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size() * 2), kRate, 2);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(header.data()), 44);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * 2));
  return path;
}

// Onsets (in ms from the start of the file) of the clicks in a recorded take: the first
// frame above a threshold after at least 200 ms of quiet (or the first loud frame).
std::vector<double> clickOnsets(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto header = dsp::detail::parseWavHeader(data);
  if (!header || header->bitsPerSample != 16) return {};
  const auto pcm = dsp::detail::extractPcmData(data, *header);
  const std::size_t channels = static_cast<std::size_t>(header->numChannels);
  const std::size_t frames = pcm.size() / (2 * channels);
  std::vector<double> onsets;
  std::optional<std::size_t> lastLoud;
  for (std::size_t f = 0; f < frames; ++f) {
    int peak = 0;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = (f * channels + c) * 2;
      peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8)))));
    }
    if (peak > 3000) {
      if (!lastLoud || f - *lastLoud > static_cast<std::size_t>(kRate / 5)) {
        onsets.push_back(static_cast<double>(f) * 1000.0 / static_cast<double>(header->sampleRate));
      }
      lastLoud = f;
    }
  }
  return onsets;
}

TEST(TakeAlignment, ATakeOverAPlayingTrackLinesUpOnceTheLatencyIsApplied) {
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) GTEST_SKIP() << "needs the private audio server";
  testing::SandboxedFolders folders;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  testing::RealMixer real;
  MixerNotifier& mixer = real.mixer;
  testing::FakeFilePicker& picker = real.picker;

  const auto calibration = QCoro::waitFor(mixer.calibrateLatency());
  ASSERT_TRUE(calibration);
  const int latency = calibration->latencyMs;
  std::printf("measured loopback latency: %d ms\n", latency);
  ASSERT_GE(calibration->peakIndex, 0) << "the click was found";
  // The null sink's loopback is nearly instant; a real interface adds its buffers.
  ASSERT_GE(latency, -5);
  ASSERT_LE(latency, 150);
  QCoro::waitFor(mixer.setGlobalLatencyCorrection(latency));

  picker.answer = writeClickTrack(folders.path() + "/clicks.wav", 5);
  QCoro::waitFor(mixer.loadTrackFile(0));
  ASSERT_TRUE(mixer.state().tracks[0].hasAudio());
  // A handful of takes, each armed afresh (a take disarms its track): every one must land
  // where it was played, not only most of them.
  double worstOfAll = 0;
  for (int takeNo = 0; takeNo < 4; ++takeNo) {
    mixer.toggleRecArm(1);
    QCoro::waitFor(mixer.toggleRecord());
    ASSERT_TRUE(mixer.state().isRecording);
    QCoro::waitFor(QCoro::sleepFor(3500ms));
    QCoro::waitFor(mixer.toggleRecord());

    const Track take = mixer.state().tracks[1];
    ASSERT_TRUE(take.audioFilePath);
    EXPECT_EQ(take.latencyCorrection, latency);
    const auto onsets = clickOnsets(*take.audioFilePath);
    ASSERT_GE(onsets.size(), 5u) << "the take should hold the clicks of track 1";
    double worst = 0;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
      // Where the take's click sounds in playback (shifted by its correction) against where
      // track 1's click sounds.
      const double heard = onsets[k] - take.latencyCorrection;
      const double expected = kFirstClickMs + static_cast<double>(k) * kClickEveryMs;
      worst = std::max(worst, std::fabs(heard - expected));
    }
    std::printf("take %d: first click at %.2f ms, shifted %+.2f ms from the track's; worst offset %.2f ms\n", takeNo,
                onsets[0], onsets[0] - take.latencyCorrection - kFirstClickMs, worst);
    worstOfAll = std::max(worstOfAll, worst);
  }
  std::printf("worst offset over the takes: %.2f ms\n", worstOfAll);
  EXPECT_LE(worstOfAll, 1.0);
  QCoro::waitFor(real.playback.dispose());
}

}  // namespace
}  // namespace ostinel
