// The PulseAudio back end, on libpulse's asynchronous API (which PipeWire's pulse server
// speaks too).
//
// Two threads share the work. Ours renders: it runs at real-time priority, keeps a couple of
// blocks ready in a lock-free queue and otherwise sleeps; it never touches libpulse, so it
// never takes the main loop's lock. libpulse's own thread (raised to the same priority) hands
// the ready blocks to the server whenever the server asks for more, and fills with silence
// when none is ready, so the stream never stops and its timing stays exact. When a block will
// be heard comes from the server's own latency, measured as the blocks are written.
#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <array>
#include <chrono>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "audio/audio_io.h"
#include "audio/pcm16.h"
#include "audio/realtime.h"
#include "audio/silent_io.h"
#include "audio/spsc_queue.h"
#include "base/log.h"
#include "base/steady_clock.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioEngine");
constexpr std::size_t kMaxBlockFrames = 256;
constexpr auto kConnectWithin = std::chrono::seconds(3);

struct PcmBlock {
  std::array<std::int16_t, kMaxBlockFrames * 2> samples{};
};

class PulseIo final : public AudioIo {
 public:
  explicit PulseIo(const Config& config)
      : config_(config),
        blockFrames_(std::clamp<std::size_t>(config.bufferFrames / 4, 64, kMaxBlockFrames)),
        aheadBlocks_(std::max<std::size_t>(2, config.bufferFrames / blockFrames_)) {}
  ~PulseIo() override { stop(); }

  Kind kind() const override { return Kind::pulse; }
  void start(IoClient& client) override;
  void stop() override;
  bool failed() const override { return failed_.load(); }
  QString deviceName() const override { return deviceName_; }
  void wake() override {
    if (resting_.exchange(false)) room_.release();
  }
  std::int64_t latencyFrames() const override;

 private:
  static void onContextState(pa_context* context, void* self);
  static void onStreamState(pa_stream* stream, void* self);
  static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void onTiming(pa_stream* stream, int success, void* self);
  void write(std::size_t bytes);  // libpulse's thread
  void render(IoClient& client);  // ours
  CycleTiming nextBlockTiming() const;
  void fail(const char* what);
  template <typename Ready>
  void waitUntil(Ready ready, const char* what);  // with the main loop's lock held

  Config config_;
  const std::size_t blockFrames_;
  const std::uint64_t aheadBlocks_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  QString deviceName_;
  bool loopRaised_ = false;  // libpulse's thread has asked for its priority
  // libpulse's thread: a timing report asked for and not answered yet, and when.
  static constexpr std::int64_t kTimingEveryNs = 20'000'000;
  bool timingAsked_ = false;
  std::int64_t timingAskedNs_ = 0;

  SpscQueue<PcmBlock, 16> blocks_;
  std::atomic<std::uint64_t> rendered_{0};
  std::atomic<std::uint64_t> written_{0};
  // When the end of all that was written is heard, as of `heardBlocks_` blocks written;
  // published by libpulse's thread under a sequence number (odd while it writes).
  std::atomic<std::uint64_t> heardSeq_{0};
  std::atomic<std::int64_t> endHeardNs_{0};
  std::atomic<std::uint64_t> heardBlocks_{0};
  std::atomic<bool> heardKnown_{false};
  std::atomic<bool> padded_{false};  // silence went out in place of a block

  std::atomic<bool> opened_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> resting_{false};
  std::counting_semaphore<> room_{0};
  std::thread renderer_;
};

void PulseIo::onContextState(pa_context* context, void* self) {
  auto* io = static_cast<PulseIo*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && !io->stopping_.load())
    io->fail("the sound server went away");
  pa_threaded_mainloop_signal(io->loop_, 0);
}

void PulseIo::onStreamState(pa_stream* stream, void* self) {
  auto* io = static_cast<PulseIo*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !io->stopping_.load())
    io->fail("the output stream ended");
  pa_threaded_mainloop_signal(io->loop_, 0);
}

void PulseIo::fail(const char* what) {
  if (failed_.exchange(true)) return;
  if (!opened_.load()) return;  // start() says why
  kLog.warning(config_.description.toStdString() + " failed while playing (" + what +
               "): mixing silently, nothing will be heard");
  room_.release();
}

void PulseIo::onWrite(pa_stream* /*stream*/, std::size_t bytes, void* self) { static_cast<PulseIo*>(self)->write(bytes); }

void PulseIo::write(std::size_t bytes) {
  if (!loopRaised_) {
    loopRaised_ = true;
    makeThisThreadRealtime(kAudioPriority);  // our own thread says it when this is refused
  }
  constexpr std::size_t kFrameBytes = 4;
  std::size_t frames = 0;
  const std::size_t wanted = bytes / kFrameBytes;
  while (frames < wanted) {
    std::optional<PcmBlock> block = blocks_.pop();
    if (!block) break;
    pa_stream_write(stream_, block->samples.data(), blockFrames_ * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    frames += blockFrames_;
    written_.fetch_add(1);
  }
  if (frames < wanted) {
    // Nothing ready (a rest, or our thread was late): silence keeps the stream running (the
    // server starts and goes on only with what it asked for), so its timing goes on
    // counting what it plays.
    static const std::array<std::int16_t, 2 * 4096> kSilence{};
    const std::size_t missing = std::min<std::size_t>(wanted - frames, kSilence.size() / 2);
    pa_stream_write(stream_, kSilence.data(), missing * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    padded_ = true;
  }
  room_.release();
  // The server's account of where it plays, asked for often: it answers with the position it
  // has read and its own latency, as of when it answered.
  const std::int64_t now = steadyNowNs();
  if (!timingAsked_ && now - timingAskedNs_ > kTimingEveryNs) {
    if (pa_operation* asking = pa_stream_update_timing_info(stream_, &PulseIo::onTiming, this)) {
      timingAsked_ = true;
      timingAskedNs_ = now;
      pa_operation_unref(asking);
    }
  }
}

// Published as the server's answer arrives. A server on this machine stamps its report with
// the moment it measured (the sink's latency, and what it had played of the stream): the end
// of what was written is heard then, plus the sink's latency, plus what lay queued between.
// That holds however long the answer took to come back, which on a busy machine is often
// milliseconds. A server whose clock is not ours leaves the moment the answer arrived: late by
// the answer's way back only (never early).
void PulseIo::onTiming(pa_stream* stream, int success, void* self) {
  auto* io = static_cast<PulseIo*>(self);
  io->timingAsked_ = false;
  if (success == 0) return;
  std::int64_t end = 0;
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info != nullptr && info->synchronized_clocks != 0 && info->write_index_corrupt == 0 &&
      info->read_index_corrupt == 0) {
    const std::int64_t measuredNs = steadyFromWallNs(static_cast<std::int64_t>(info->timestamp.tv_sec) * 1'000'000'000LL +
                                                     static_cast<std::int64_t>(info->timestamp.tv_usec) * 1000);
    const std::int64_t queuedBytes = info->write_index - info->read_index;
    end = measuredNs + static_cast<std::int64_t>(info->sink_usec) * 1000 +
          queuedBytes * 1'000'000'000LL / static_cast<std::int64_t>(pa_frame_size(pa_stream_get_sample_spec(stream))) /
              io->config_.sampleRate;
  } else {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0) return;
    end = steadyNowNs() + (negative != 0 ? -1 : 1) * static_cast<std::int64_t>(latency) * 1000;
  }
  io->heardSeq_.fetch_add(1);
  io->endHeardNs_.store(end);
  io->heardBlocks_.store(io->written_.load());
  io->heardKnown_.store(true);
  io->heardSeq_.fetch_add(1);
}

CycleTiming PulseIo::nextBlockTiming() const {
  CycleTiming timing;
  for (int tries = 0; tries < 4; ++tries) {
    const std::uint64_t before = heardSeq_.load();
    if (before % 2 != 0) continue;
    const std::int64_t end = endHeardNs_.load();
    const std::uint64_t blocks = heardBlocks_.load();
    const bool known = heardKnown_.load();
    if (heardSeq_.load() != before) continue;
    if (!known) return timing;
    const auto ahead = static_cast<std::int64_t>(rendered_.load() - blocks);
    timing.heardAtNs = end + ahead * static_cast<std::int64_t>(blockFrames_) * 1'000'000'000LL / config_.sampleRate;
    timing.queuedFrames = std::max<std::int64_t>(0, (*timing.heardAtNs - steadyNowNs()) * config_.sampleRate / 1'000'000'000LL);
    return timing;
  }
  return timing;
}

std::int64_t PulseIo::latencyFrames() const { return nextBlockTiming().queuedFrames; }

void PulseIo::render(IoClient& client) {
  pthread_setname_np(pthread_self(), "ostinel-audio");
  flushDenormals();
  if (const std::string refused = makeThisThreadRealtime(kAudioPriority); !refused.empty())
    kLog.warning("The audio thread runs without real-time priority: " + refused);
  std::array<float, kMaxBlockFrames * 2> mix{};
  PcmBlock block;
  bool broken = true;
  while (!stopping_.load()) {
    if (failed_.load()) {
      SilentClock::run(client, config_.sampleRate, stopping_);
      return;
    }
    if (rendered_.load() - written_.load() >= aheadBlocks_) {
      room_.try_acquire_for(std::chrono::milliseconds(50));
      continue;
    }
    // Announced before asking, so that a wake between the question and the sleep is kept.
    resting_.store(true);
    if (client.mayRest()) {
      while (resting_.load() && !stopping_.load() && !failed_.load())
        room_.try_acquire_for(std::chrono::milliseconds(100));
      broken = true;  // the frames stood still while the device played on
      continue;
    }
    resting_.store(false);
    CycleTiming timing = nextBlockTiming();
    timing.broken = padded_.exchange(false) || std::exchange(broken, false);
    mix.fill(0.0f);
    if (!client.process(nullptr, mix.data(), blockFrames_, timing)) mix.fill(0.0f);
    toPcm16(mix.data(), block.samples.data(), blockFrames_ * 2);
    if (blocks_.push(block)) rendered_.fetch_add(1);
  }
}

template <typename Ready>
void PulseIo::waitUntil(Ready ready, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectWithin;
  while (!ready()) {
    if (failed_.load()) throw std::runtime_error(what);
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(what) + " (no answer)");
    pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pa_threaded_mainloop_lock(loop_);
  }
}

void PulseIo::start(IoClient& client) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) throw std::runtime_error("libpulse could not start");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), config_.clientName.toUtf8().constData());
  pa_context_set_state_callback(context_, &PulseIo::onContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    failed_ = true;
    throw std::runtime_error("no sound server is running");
  }
  pa_threaded_mainloop_start(loop_);
  pa_threaded_mainloop_lock(loop_);
  try {
    waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, "the sound server refused the connection");
    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(config_.sampleRate), 2};
    stream_ = pa_stream_new(context_, "Mix", &format, nullptr);  // how the server lists it
    if (stream_ == nullptr) throw std::runtime_error("the sound server refused a stream");
    pa_stream_set_state_callback(stream_, &PulseIo::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseIo::onWrite, this);
    const auto frameBytes = [](std::size_t frames) { return static_cast<std::uint32_t>(frames * 4); };
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), frameBytes(config_.bufferFrames), static_cast<std::uint32_t>(-1),
                              frameBytes(blockFrames_), static_cast<std::uint32_t>(-1)};
    // Our thread renders from here on: the first blocks are ready when the server asks.
    renderer_ = std::thread([this, &client] { render(client); });
    const QByteArray device = config_.device.toUtf8();
    // Not interpolated: the latency is then the server's own report, never an estimate that
    // could come early (the timing takes the earliest moment it is given).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, device.isEmpty() ? nullptr : device.constData(), &attr, flags, nullptr,
                                   nullptr) < 0)
      throw std::runtime_error(pa_strerror(pa_context_errno(context_)));
    waitUntil([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }, "the output did not open");
    if (const char* name = pa_stream_get_device_name(stream_)) deviceName_ = QString::fromUtf8(name);
    opened_ = true;
  } catch (...) {
    pa_threaded_mainloop_unlock(loop_);
    stop();
    throw;
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseIo::stop() {
  stopping_ = true;
  room_.release();
  if (renderer_.joinable()) renderer_.join();
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace

std::unique_ptr<AudioIo> makePulseIo(const AudioIo::Config& config) { return std::make_unique<PulseIo>(config); }

}  // namespace ostinel::audio
