/*
 * Drives an IoClient with no audio device. SilentClock::run sleeps in 5 ms steps, turns the
 * elapsed steady-clock time into frames owed at the sample rate, and hands the client one zeroed
 * block for each kBlockFrames owed. SilentIo runs that loop on its own thread behind the AudioIo
 * interface. kindName gives each back-end kind a display name.
 */
#include "audio/silent_io.h"

#include "audio/realtime.h"

#include <pthread.h>

#include <chrono>
#include <thread>
#include <vector>

namespace ostinel::audio {

void SilentClock::run(IoClient& client, int sampleRate, const std::atomic<bool>& stopping) {
  pthread_setname_np(pthread_self(), "ostinel-audio");
  flushDenormals();
  std::array<float, kBlockFrames * 2> block{};
  auto last = std::chrono::steady_clock::now();
  double owed = 0;
  while (!stopping.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    // The remainder is kept as a double, so no time is lost. At 48000 Hz one 5 ms step owes 240
    // frames, less than a block. The next step brings it to 480, which renders one block and
    // carries 224.
    owed += std::chrono::duration<double>(now - last).count() * sampleRate;
    last = now;
    // Checking `stopping` inside the loop lets stop() return without first working off a backlog
    // left by a long stall.
    for (; owed >= kBlockFrames && !stopping.load(); owed -= kBlockFrames) {
      block.fill(0.0f);
      client.process(nullptr, block.data(), kBlockFrames, CycleTiming{});
    }
  }
}

namespace {

class SilentIo final : public AudioIo {
 public:
  explicit SilentIo(const Config& config) : rate_(config.sampleRate) {}
  // The thread's lambda captures `this`, so it must be joined before the members go.
  ~SilentIo() override { stop(); }
  Kind kind() const override { return Kind::silent; }
  void start(IoClient& client) override {
    // Cleared before the thread starts, so a start() after stop() runs the loop again.
    stopping_ = false;
    thread_ = std::thread([this, &client] { SilentClock::run(client, rate_, stopping_); });
  }
  void stop() override {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool failed() const override { return false; }
  QString deviceName() const override { return {}; }
  void wake() override {}
  std::int64_t latencyFrames() const override { return 0; }

 private:
  int rate_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioIo> makeSilentIo(const AudioIo::Config& config) { return std::make_unique<SilentIo>(config); }

const char* kindName(AudioIo::Kind kind) {
  switch (kind) {
    case AudioIo::Kind::jack: return "JACK";
    case AudioIo::Kind::pulse: return "PulseAudio";
    case AudioIo::Kind::silent: return "none";
  }
  // Reached only for a value outside the enumerators.
  return "none";
}

}  // namespace ostinel::audio
