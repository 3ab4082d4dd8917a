// A take on JACK: the input is captured in the output's own cycles, so the take holds every
// frame, in order, and begins on the input frame the server's latencies give for the output
// frame it was asked to begin with. A ramp client plays into our input; each recorded sample
// says on which JACK frame it was played.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <chrono>

#include "audio/engine.h"
#include "audio/jack_server.h"
#include "audio/audio_fixtures.h"
#include "mixer/duplex_input.h"
#include "recorder/server_capture.h"
#include "recorder/wav_file.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using testing::JackRamp;

void pause(std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); }

class JackTake : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << "jackd is not installed or did not start";
  }
  testing::JackServer server_{QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

TEST_F(JackTake, KeepsEveryFrameAndBeginsWhereTheServersLatenciesSay) {
  audio::Engine engine({.backend = audio::AudioIo::Kind::jack});
  engine.init();
  ASSERT_EQ(engine.backend(), audio::AudioIo::Kind::jack);
  JackRamp ramp;
  ASSERT_TRUE(ramp.ok() && ramp.feed("^Ostinel[^:]*:in_"));
  testing::JackListener listener;
  ASSERT_TRUE(listener.ok() && listener.listenTo("^Ostinel[^:]*:out_left$"));

  recorder::ServerCapture capture;
  capture.setDuplexInput(std::make_shared<EngineDuplexInput>(engine));
  const recorder::RecordConfig config;
  QCoro::waitFor(capture.openInput(config));
  pause(300ms);

  // The take and an impulse begin on the same output frame: where the listener hears the
  // impulse ties our frames to the server's.
  std::vector<std::int16_t> impulse(2 * 441, 0);
  impulse[0] = impulse[1] = 16000;
  const auto bytes = testing::wav16(impulse, 44100, 2);
  const audio::SoundRef sound = engine.loadMemory(bytes, "impulse");
  const std::int64_t from = engine.nextFrame() + 4410;
  engine.play(sound, 1.0, 0.0, false, from);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("take.wav"));
  QCoro::waitFor(capture.start(config, path, from));
  pause(3s);
  ASSERT_EQ(QCoro::waitFor(capture.stop()), path);
  QCoro::waitFor(capture.closeInput());
  ASSERT_GE(listener.firstSoundFrame(), 0);

  const auto take = recorder::testing::readWav(path);
  ASSERT_TRUE(take);
  ASSERT_GT(take->frames(), 44100u * 5 / 2) << "about three seconds";
  const std::int64_t offset = 512 + 256;  // the dummy driver's playback and capture latencies
  const std::int64_t first = (listener.firstSoundFrame() + offset) % JackRamp::kRampLength;
  EXPECT_EQ(take->samples[0], JackRamp::sampleAt(first)) << "the first frame, to the sample";
  std::int64_t shift = first;
  int skips = 0;
  for (std::size_t i = 0; i < take->frames(); ++i) {
    const std::int16_t expected = JackRamp::sampleAt((shift + static_cast<std::int64_t>(i)) % JackRamp::kRampLength);
    if (take->samples[2 * i] != expected && i > 0) {
      // A period the server skipped for us on a loaded machine (an xrun): our output skipped
      // it too, so the take goes on in step with the backing from the next period.
      const std::int64_t skipped =
          ((take->samples[2 * i] - expected) % JackRamp::kRampLength + JackRamp::kRampLength) % JackRamp::kRampLength;
      ASSERT_EQ(skipped % 256, 0) << "frame " << i << ": only whole periods go missing";
      shift += skipped;
      ++skips;
    }
    ASSERT_EQ(take->samples[2 * i], JackRamp::sampleAt((shift + static_cast<std::int64_t>(i)) % JackRamp::kRampLength))
        << "frame " << i << ": every frame, in order";
    ASSERT_EQ(take->samples[2 * i + 1], take->samples[2 * i]) << "frame " << i;
  }
  EXPECT_LE(skips, 3) << "periods the server skipped";
  EXPECT_TRUE(capture.outputBreaksOfLastTake().empty());
}

}  // namespace
}  // namespace ostinel
