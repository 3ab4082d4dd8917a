#include "recorder/pulse_source.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/steady_clock.h"

namespace ostinel::recorder {
namespace {

const log::Logger kLog("AudioCapture");
constexpr auto kOpenWithin = std::chrono::seconds(3);
// Blocks of 10 ms: a take's end waits for no more than that, and the tuner hears a note soon.
constexpr int kFragmentMs = 10;
// How often the server is asked where the input is; each answer is one candidate moment.
constexpr std::int64_t kTimingEveryNs = 20'000'000;
// The reports of a stream's first moments are left out: the server settles the source's
// latency for the new stream meanwhile, and its reports then run early by milliseconds.
constexpr std::int64_t kSettlingNs = 500'000'000;

}  // namespace

struct PulseSource::Loop {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::atomic<bool> opened{false};
  std::atomic<bool> closing{false};
  std::int64_t openedNs = 0;  // when the stream was asked for

  // With the main loop's lock held.
  template <typename Ready>
  void waitUntil(Ready ready, const std::atomic<bool>& failed, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kOpenWithin;
    while (!ready()) {
      if (failed.load()) throw std::runtime_error(what);
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(what) + " (no answer)");
      pa_threaded_mainloop_unlock(loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(loop);
    }
  }

  void close() {
    closing = true;
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    if (stream != nullptr) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_overflow_callback(stream, nullptr, nullptr);
      pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    if (context != nullptr) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
};

PulseSource::PulseSource(std::optional<QString> device, int sampleRate, int channels, std::function<void()> ready)
    : loop_(std::make_unique<Loop>()), ready_(std::move(ready)), frameBytes_(2 * channels), rate_(sampleRate) {
  Loop& l = *loop_;
  l.loop = pa_threaded_mainloop_new();
  if (l.loop == nullptr) throw std::runtime_error("libpulse could not start");
  l.context = pa_context_new(pa_threaded_mainloop_get_api(l.loop), "Ostinel");
  pa_context_set_state_callback(
      l.context,
      [](pa_context* context, void* self) {
        auto* source = static_cast<PulseSource*>(self);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) source->fail("the sound server went away");
        pa_threaded_mainloop_signal(source->loop_->loop, 0);
      },
      this);
  if (pa_context_connect(l.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    l.close();
    throw std::runtime_error("no sound server is running");
  }
  pa_threaded_mainloop_start(l.loop);
  pa_threaded_mainloop_lock(l.loop);
  try {
    l.waitUntil([&] { return pa_context_get_state(l.context) == PA_CONTEXT_READY; }, failed_,
                "the sound server refused the connection");
    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sampleRate),
                              static_cast<std::uint8_t>(channels)};
    l.stream = pa_stream_new(l.context, "Input", &format, nullptr);
    if (l.stream == nullptr) throw std::runtime_error("the sound server refused a stream");
    pa_stream_set_state_callback(
        l.stream,
        [](pa_stream* stream, void* self) {
          auto* source = static_cast<PulseSource*>(self);
          const pa_stream_state_t state = pa_stream_get_state(stream);
          if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) source->fail("the input stream ended");
          pa_threaded_mainloop_signal(source->loop_->loop, 0);
        },
        this);
    pa_stream_set_read_callback(
        l.stream, [](pa_stream*, std::size_t, void* self) { static_cast<PulseSource*>(self)->collect(); }, this);
    pa_stream_set_latency_update_callback(
        l.stream, [](pa_stream*, void* self) { static_cast<PulseSource*>(self)->noteTiming(); }, this);
    pa_stream_set_overflow_callback(
        l.stream,
        [](pa_stream*, void*) { kLog.warning("The sound server dropped input that was not read in time"); }, this);
    const auto fragment = static_cast<std::uint32_t>(sampleRate * kFragmentMs / 1000 * frameBytes_);
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment};
    const QByteArray name = device ? device->toUtf8() : QByteArray();
    // Not interpolated: every moment comes from a report of the server's, never an estimate.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    l.openedNs = steadyNowNs();
    if (pa_stream_connect_record(l.stream, device ? name.constData() : nullptr, &attr, flags) < 0)
      throw std::runtime_error(pa_strerror(pa_context_errno(l.context)));
    l.waitUntil([&] { return pa_stream_get_state(l.stream) == PA_STREAM_READY; }, failed_,
                "the audio input could not be opened");
    l.opened = true;
  } catch (...) {
    pa_threaded_mainloop_unlock(l.loop);
    l.close();
    throw;
  }
  pa_threaded_mainloop_unlock(l.loop);
}

PulseSource::~PulseSource() { loop_->close(); }

std::vector<PulseSource::Block> PulseSource::read() {
  const std::lock_guard lock(mutex_);
  readyAsked_ = false;
  return std::exchange(pending_, {});
}

QString PulseSource::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void PulseSource::fail(const char* what) {
  if (loop_->closing.load()) return;
  {
    const std::lock_guard lock(mutex_);
    if (failed_.load()) return;
    failure_ = QString::fromUtf8(what);
    failed_ = true;
  }
  if (loop_->opened.load()) ready_();  // the reader learns it as it learns of frames
}

void PulseSource::collect() {
  pa_stream* stream = loop_->stream;
  QByteArray frames;
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      fail("the audio input could not be read");
      return;
    }
    if (bytes == 0) break;
    // A hole is frames the server never had: silence keeps every later frame in its place.
    if (data == nullptr) frames.append(QByteArray(static_cast<qsizetype>(bytes), '\0'));
    else frames.append(static_cast<const char*>(data), static_cast<qsizetype>(bytes));
    pa_stream_drop(stream);
  }
  if (frames.isEmpty()) return;
  const std::int64_t now = steadyNowNs();
  hand(Block{std::move(frames), std::nullopt, now});
  if (!timingAsked_ && now - timingAskedNs_ > kTimingEveryNs) {
    if (pa_operation* asking = pa_stream_update_timing_info(
            stream, [](pa_stream*, int, void* self) { static_cast<PulseSource*>(self)->timingAsked_ = false; }, this)) {
      timingAsked_ = true;
      timingAskedNs_ = now;
      pa_operation_unref(asking);
    }
  }
}

void PulseSource::hand(Block block) {
  bool ask = false;
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back(std::move(block));
    ask = !std::exchange(readyAsked_, true);
  }
  if (ask) ready_();
}

// The server's report: it had put `write_index` bytes into the stream, and the source held
// `source_usec` of input before them. So the frame it put in next was heard source_usec
// before the report, and frame 0 that many frames earlier. A server on this machine stamps
// the report with the moment it measured; one whose clock is not ours leaves the moment the
// report arrived here, late by its way back, never early.
void PulseSource::noteTiming() {
  const pa_timing_info* timing = pa_stream_get_timing_info(loop_->stream);
  if (timing == nullptr || timing->write_index_corrupt || timing->write_index < 0) return;
  const std::int64_t now = steadyNowNs();
  if (now - loop_->openedNs < kSettlingNs) return;
  const std::int64_t measured =
      timing->synchronized_clocks != 0
          ? steadyFromWallNs(static_cast<std::int64_t>(timing->timestamp.tv_sec) * 1'000'000'000LL +
                             static_cast<std::int64_t>(timing->timestamp.tv_usec) * 1000)
          : now;
  const std::int64_t frames = timing->write_index / frameBytes_;
  const std::int64_t origin =
      measured - static_cast<std::int64_t>(timing->source_usec) * 1000 - frames * 1'000'000'000LL / rate_;
  hand(Block{{}, origin, now});
}

}  // namespace ostinel::recorder
