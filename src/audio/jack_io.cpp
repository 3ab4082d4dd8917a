// The JACK back end (served by jackd2, or by PipeWire's JACK layer): the server calls us once
// per period on its own real-time thread, and tells when the period's frames are heard, so
// our frames are placed on the sound card's time exactly.
#include <jack/jack.h>

#include <optional>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "audio/audio_io.h"
#include "audio/realtime.h"
#include "audio/silent_io.h"
#include "base/log.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioEngine");
constexpr std::size_t kMaxPeriod = 8192;  // frames; longer periods are rendered in pieces

std::int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The steady clock minus JACK's, from the reading taken between the closest pair of steady
// ones: a busy machine may preempt the thread between any two calls, and one such pair would
// put every moment the server reports off by as long as the preemption lasted.
std::int64_t clockOffsetUs() {
  std::int64_t offset = 0;
  std::int64_t closest = std::numeric_limits<std::int64_t>::max();
  for (int i = 0; i < 50; ++i) {
    const std::int64_t before = steadyNowUs();
    const auto jack = static_cast<std::int64_t>(jack_get_time());
    const std::int64_t after = steadyNowUs();
    if (after - before < closest) {
      closest = after - before;
      offset = (before + after) / 2 - jack;
    }
  }
  return offset;
}

void quiet(const char* /*message*/) {}  // "cannot connect to server" is an answer here, not news

class JackIo final : public AudioIo {
 public:
  JackIo(const Config& config, jack_client_t* client) : config_(config), client_(client) {}
  ~JackIo() override {
    stop();
    if (client_ != nullptr) jack_client_close(client_);
  }

  Kind kind() const override { return Kind::jack; }
  void start(IoClient& client) override;
  void stop() override;
  bool failed() const override { return failed_.load(); }
  QString deviceName() const override { return deviceName_; }
  void wake() override {
    if (resting_.exchange(false)) woke_ = true;
  }
  std::int64_t latencyFrames() const override { return latency_.load(); }

 private:
  static int onProcess(jack_nframes_t frames, void* self) { return static_cast<JackIo*>(self)->process(frames); }
  static void onShutdown(jack_status_t /*code*/, const char* reason, void* self);
  static int onXrun(void* self) {
    static_cast<JackIo*>(self)->xrun_ = true;
    return 0;
  }
  static void onLatency(jack_latency_callback_mode_t /*mode*/, void* self) {
    static_cast<JackIo*>(self)->readLatency();
  }
  int process(jack_nframes_t frames);  // the server's real-time thread
  void readLatency();
  void connectPorts();

  Config config_;
  jack_client_t* client_;
  std::array<jack_port_t*, 2> out_{};
  std::array<jack_port_t*, 2> in_{};
  IoClient* user_ = nullptr;
  QString deviceName_;
  std::int64_t clockOffsetUs_ = 0;  // steady clock minus JACK's clock
  std::array<float, kMaxPeriod * 2> mix_{};
  std::array<float, kMaxPeriod * 2> captured_{};
  std::atomic<std::int64_t> latency_{0};
  std::atomic<std::int64_t> inputLatency_{0};
  std::atomic<bool> resting_{false};
  std::atomic<bool> woke_{false};
  std::atomic<bool> xrun_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::binary_semaphore down_{0};  // the server went away, or stop()
  std::thread fallback_;           // renders silently once the server is gone
};

void JackIo::onShutdown(jack_status_t /*code*/, const char* reason, void* self) {
  auto* io = static_cast<JackIo*>(self);
  if (io->stopping_.load() || io->failed_.exchange(true)) return;
  kLog.warning(io->config_.description.toStdString() + " failed while playing (" + (reason ? reason : "") +
               "): mixing silently, nothing will be heard");
  io->down_.release();
}

void JackIo::readLatency() {
  jack_latency_range_t range{};
  jack_port_get_latency_range(out_[0], JackPlaybackLatency, &range);
  latency_ = range.max;
  jack_port_get_latency_range(in_[0], JackCaptureLatency, &range);
  inputLatency_ = range.max;
}

int JackIo::process(jack_nframes_t frames) {
  flushDenormals();  // the server's thread: cheap enough to say every period
  auto* left = static_cast<float*>(jack_port_get_buffer(out_[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(out_[1], frames));
  const auto* inLeft = static_cast<const float*>(jack_port_get_buffer(in_[0], frames));
  const auto* inRight = static_cast<const float*>(jack_port_get_buffer(in_[1], frames));
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  if (!active_.load() || resting_.load()) return 0;
  // Announced before asking, so that a wake between the question and the rest is kept.
  resting_.store(true);
  if (user_->mayRest()) return 0;
  resting_.store(false);
  CycleTiming timing;
  jack_nframes_t cycleFrame = 0;
  jack_time_t cycleUs = 0;
  jack_time_t nextUs = 0;
  float periodUs = 0;
  const std::int64_t latency = latency_.load();
  // A period's frames are heard the port's playback latency after the period begins.
  if (jack_get_cycle_times(client_, &cycleFrame, &cycleUs, &nextUs, &periodUs) == 0) {
    timing.heardAtNs = (static_cast<std::int64_t>(cycleUs) + clockOffsetUs_) * 1000 +
                       latency * 1'000'000'000LL / config_.sampleRate;
  }
  timing.queuedFrames = latency;
  timing.inputLatencyFrames = inputLatency_.load();
  timing.broken = xrun_.exchange(false) || woke_.exchange(false);
  for (jack_nframes_t done = 0; done < frames;) {
    const auto piece = static_cast<jack_nframes_t>(std::min<std::size_t>(frames - done, kMaxPeriod));
    std::fill(mix_.begin(), mix_.begin() + piece * 2, 0.0f);
    for (jack_nframes_t i = 0; i < piece; ++i) {
      captured_[2 * i] = inLeft[done + i];
      captured_[2 * i + 1] = inRight[done + i];
    }
    if (user_->process(captured_.data(), mix_.data(), piece, timing)) {
      for (jack_nframes_t i = 0; i < piece; ++i) {
        left[done + i] = mix_[2 * i];
        right[done + i] = mix_[2 * i + 1];
      }
    }
    if (timing.heardAtNs) *timing.heardAtNs += static_cast<std::int64_t>(piece) * 1'000'000'000LL / config_.sampleRate;
    timing.broken = false;
    done += piece;
  }
  return 0;
}

void JackIo::connectPorts() {
  // The device is a JACK client's name ("system"): its playback ports take ours in order, and
  // its capture ports feed ours. A mono card hears both sides and feeds both.
  const QByteArray pattern = config_.device.isEmpty() ? QByteArray() : "^" + config_.device.toUtf8() + ":";
  const char* match = pattern.isEmpty() ? nullptr : pattern.constData();
  if (const char** ports = jack_get_ports(client_, match, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
    for (std::size_t i = 0; i < out_.size(); ++i)
      jack_connect(client_, jack_port_name(out_[i]), ports[ports[1] != nullptr ? i : 0]);
    const QString first = QString::fromUtf8(ports[0]);
    deviceName_ = first.left(first.indexOf(':'));
    jack_free(ports);
  } else {
    deviceName_ = QStringLiteral("JACK (not connected)");
  }
  if (const char** ports = jack_get_ports(client_, match, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput)) {
    for (std::size_t i = 0; i < in_.size(); ++i)
      jack_connect(client_, ports[ports[1] != nullptr ? i : 0], jack_port_name(in_[i]));
    jack_free(ports);
  }
}

void JackIo::start(IoClient& client) {
  user_ = &client;
  if (jack_get_sample_rate(client_) != static_cast<jack_nframes_t>(config_.sampleRate)) {
    throw std::runtime_error("the JACK server runs at " + std::to_string(jack_get_sample_rate(client_)) +
                             " Hz, not " + std::to_string(config_.sampleRate) + " Hz");
  }
  out_[0] = jack_port_register(client_, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  out_[1] = jack_port_register(client_, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  in_[0] = jack_port_register(client_, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  in_[1] = jack_port_register(client_, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  if (out_[0] == nullptr || out_[1] == nullptr || in_[0] == nullptr || in_[1] == nullptr)
    throw std::runtime_error("the JACK server refused our ports");
  clockOffsetUs_ = clockOffsetUs();
  jack_set_process_callback(client_, &JackIo::onProcess, this);
  jack_set_xrun_callback(client_, &JackIo::onXrun, this);
  jack_set_latency_callback(client_, &JackIo::onLatency, this);
  jack_on_info_shutdown(client_, &JackIo::onShutdown, this);
  fallback_ = std::thread([this] {
    down_.acquire();
    if (!stopping_.load()) SilentClock::run(*user_, config_.sampleRate, stopping_);
  });
  active_ = true;
  if (jack_activate(client_) != 0) {
    stop();
    throw std::runtime_error("the JACK server did not take us on");
  }
  connectPorts();
  readLatency();
}

void JackIo::stop() {
  active_ = false;
  if (!stopping_.exchange(true)) {
    if (client_ != nullptr && !failed_.load()) jack_deactivate(client_);
    down_.release();
  }
  if (fallback_.joinable()) fallback_.join();
}

}  // namespace

std::unique_ptr<AudioIo> makeJackIo(const AudioIo::Config& config) {
  jack_set_error_function(&quiet);
  jack_set_info_function(&quiet);
  jack_status_t status{};
  jack_client_t* client = jack_client_open(config.clientName.toUtf8().constData(), JackNoStartServer, &status);
  if (client == nullptr) return nullptr;
  return std::make_unique<JackIo>(config, client);
}

}  // namespace ostinel::audio
