// A take keeps every frame the input delivered, also when the output breaks under it (the
// audio thread held up, as on a busy machine). The input hears a counter played into the
// private audio server's sink beside the engine's silent backing: each frame carries its own
// number (low 16 bits left, high 16 bits right), so a frame left out or put in shows as a
// jump in the numbers.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "dsp/wav_format.h"
#include "integration/audio_stalls.h"
#include "integration/real_mixer.h"
#include "recorder/log_lines.h"
#include "recorder/test_audio.h"
#include "recorder/wav_file.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr std::uint32_t kFirstNumber = 1u << 16;  // silence (0, 0) reads as no number

// A stereo 16-bit file whose frame i holds the number kFirstNumber + i; `numbered` false: silence.
QString writeFrames(const QString& path, double seconds, bool numbered) {
  const auto frames = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(frames) * 2, 0);
  for (std::uint32_t i = 0; numbered && i < frames; ++i) {
    samples[2 * i] = static_cast<std::uint16_t>((kFirstNumber + i) & 0xFFFF);
    samples[2 * i + 1] = static_cast<std::uint16_t>((kFirstNumber + i) >> 16);
  }
  const auto header = dsp::canonicalWavHeader(frames * 4, kRate, 2);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * 2));
  return path;
}

std::uint32_t numberAt(const std::vector<std::int16_t>& samples, std::size_t frame) {
  return static_cast<std::uint16_t>(samples[2 * frame]) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[2 * frame + 1])) << 16;
}

TEST(TakeKeepsInput, ATakeOnABusyMachineKeepsEveryInputFrameWhileTheOutputBreaks) {
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) GTEST_SKIP() << "needs the private audio server";
  testing::SandboxedFolders folders;
  ostinel::testing::ConsoleCapture console;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  testing::AudioStalls stalls;
  testing::RealMixer real;
  MixerNotifier& mixer = real.mixer;

  real.picker.answer = writeFrames(folders.path() + "/silence.wav", 20, false);
  QCoro::waitFor(mixer.project().loadTrackFile(0));
  ASSERT_TRUE(mixer.store().state().tracks[0].hasAudio());
  recorder::testing::TonePlayback counter(writeFrames(folders.path() + "/counter.wav", 20, true));
  mixer.takes().toggleRecArm(1);
  QCoro::waitFor(QCoro::sleepFor(1500ms));  // the counter reaches the input, which is related

  console.clear();
  QElapsedTimer clock;
  clock.start();
  QCoro::waitFor(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isRecording);
  // Breaks of the output: a few milliseconds, a tenth of a second, nearly half a second.
  std::vector<double> heldAt;  // seconds from the take's start
  using Hold = std::pair<std::chrono::milliseconds, std::chrono::milliseconds>;
  for (const auto& [at, held] : {Hold{1500ms, 60ms}, Hold{3500ms, 200ms}, Hold{5500ms, 450ms}}) {
    QCoro::waitFor(QCoro::sleepFor(at - std::chrono::milliseconds(clock.elapsed())));
    heldAt.push_back(static_cast<double>(clock.elapsed()) / 1000.0);
    ASSERT_TRUE(stalls.hold(held)) << "the audio thread was not found";
  }
  QCoro::waitFor(QCoro::sleepFor(8000ms - std::chrono::milliseconds(clock.elapsed())));
  const double stoppedAt = static_cast<double>(clock.elapsed()) / 1000.0;
  QCoro::waitFor(mixer.takes().toggleRecord());
  const std::vector<recorder::TakeBreak> breaks = real.recorder.outputBreaksOfLastTake();
  const auto take = mixer.store().state().tracks[1].audioFilePath;
  ASSERT_TRUE(take);
  const auto wav = recorder::testing::readWav(*take);
  ASSERT_TRUE(wav);

  // Every frame from the take's first to its last, in order: the numbers run on unbroken.
  const std::size_t frames = wav->frames();
  ASSERT_GT(frames, 7u * kRate);
  const std::uint32_t first = numberAt(wav->samples, 0);
  ASSERT_GE(first, kFirstNumber) << "the take begins on the counter";
  std::size_t jumps = 0;
  for (std::size_t i = 1; i < frames; ++i) {
    if (numberAt(wav->samples, i) != numberAt(wav->samples, i - 1) + 1) {
      if (jumps++ < 5) ADD_FAILURE() << "a jump after take frame " << i - 1;
    }
  }
  const double recorded = static_cast<double>(numberAt(wav->samples, frames - 1) - first + 1) / kRate;
  const double kept = static_cast<double>(frames) / (recorded * kRate);
  std::printf("take of %zu frames (%.3f s), %.3f s from start to stop; input recorded %.3f s; kept %.6f; %zu jumps\n",
              frames, static_cast<double>(frames) / kRate, stoppedAt, recorded, kept, jumps);
  EXPECT_EQ(jumps, 0u);
  EXPECT_GE(kept, 0.9999);
  // It lasts from the backing's start (a tenth of a second after the press) to the stop.
  EXPECT_NEAR(static_cast<double>(frames) / kRate, stoppedAt - 0.1, 0.25);

  // Each break logged once with its place in the take; each hold of the audio thread is one.
  std::size_t logged = 0;
  for (const auto& line : recorder::testing::logLines(console)) {
    if (line.level == "WARNING" && line.message.starts_with("The output broke during the take at ") &&
        line.message.ends_with(" s: the take keeps every input frame"))
      ++logged;
  }
  EXPECT_EQ(logged, breaks.size());
  for (double at : heldAt) {
    SCOPED_TRACE(at);
    const bool found = std::any_of(breaks.begin(), breaks.end(), [&](const recorder::TakeBreak& b) {
      return std::fabs(static_cast<double>(b.atFrame) / kRate - (at - 0.1)) < 0.25 && b.shift > 0;
    });
    EXPECT_TRUE(found) << "no break noted where the audio thread was held";
  }
  for (const recorder::TakeBreak& b : breaks)
    std::printf("output broke at %.3f s of the take, heard %.2f ms later from there\n",
                static_cast<double>(b.atFrame) / kRate, static_cast<double>(b.shift) * 1000.0 / kRate);
  real.awaitAutosave();
  QCoro::waitFor(real.playback.dispose());
}

}  // namespace
}  // namespace ostinel
