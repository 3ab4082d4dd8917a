/*
 * Lists the PulseAudio server's sinks or sources over a connection made afresh for each call, on a
 * private non-threaded main loop that the caller's thread drives. Query connects in its
 * constructor. list() waits for the context to be ready, asks for the server info to learn the
 * default names, then asks for the device list, and marks the default by comparing names. Each
 * wait goes through runUntil, so a failed connection, a dead context, a null operation or a
 * timeout makes the call return an empty list.
 */
#include "devices/pulse_devices.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace ostinel::devices {
namespace {

// Bounds each single wait in runUntil. The deadline is taken afresh for each wait, so the three
// waits of one listing get a second each.
constexpr auto kAnswerWithin = std::chrono::seconds(1);

// One short connection of its own, run on the calling thread's own main loop: nothing is
// shared with the streams' connections, so a slow answer here never holds up their threads.
class Query {
 public:
  Query() : loop_(pa_mainloop_new()) {
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Ostinel");
    // NOAUTOSPAWN means no server is started when none runs. A failed connect only sets failed_,
    // which makes every later runUntil return false at once.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed_ = true;
  }
  ~Query() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  std::vector<ServerDevice> list(bool outputs) {
    if (!runUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) return {};
    // The defaults are fetched before the list so that they are known when the devices are marked
    // after it.
    pa_operation* asking = pa_context_get_server_info(context_, &Query::onServer, this);
    if (asking == nullptr) return {};
    const bool answered = runUntil([asking] { return pa_operation_get_state(asking) != PA_OPERATION_RUNNING; });
    pa_operation_unref(asking);
    if (!answered) return {};
    asking = outputs ? pa_context_get_sink_info_list(context_, &Query::onSink, this)
                     : pa_context_get_source_info_list(context_, &Query::onSource, this);
    if (asking == nullptr) return {};
    const bool listed = runUntil([asking] { return pa_operation_get_state(asking) != PA_OPERATION_RUNNING; });
    pa_operation_unref(asking);
    if (!listed) return {};
    for (ServerDevice& device : devices_) device.isDefault = device.name == (outputs ? defaultSink_ : defaultSource_);
    return devices_;
  }

 private:
  template <typename Done>
  bool runUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    while (!failed_ && !done()) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      pa_mainloop_prepare(loop_, 10'000);  // wake at least every 10 ms to look at the deadline
      pa_mainloop_poll(loop_);
      pa_mainloop_dispatch(loop_);
    }
    return !failed_;
  }

  static void onServer(pa_context*, const pa_server_info* info, void* self) {
    auto* query = static_cast<Query*>(self);
    if (info->default_sink_name != nullptr) query->defaultSink_ = info->default_sink_name;
    if (info->default_source_name != nullptr) query->defaultSource_ = info->default_source_name;
  }
  static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    if (eol != 0 || info == nullptr) return;
    static_cast<Query*>(self)->devices_.push_back({info->name, QString::fromUtf8(info->description)});
  }
  static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    // A source that monitors a sink carries that sink's index, so only sources with
    // PA_INVALID_INDEX there are taken as inputs.
    if (eol != 0 || info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
    static_cast<Query*>(self)->devices_.push_back({info->name, QString::fromUtf8(info->description)});
  }

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  bool failed_ = false;
  QByteArray defaultSink_;
  QByteArray defaultSource_;
  std::vector<ServerDevice> devices_;
};

}  // namespace

std::vector<ServerDevice> listServerOutputs() { return Query().list(true); }
std::vector<ServerDevice> listServerInputs() { return Query().list(false); }

}  // namespace ostinel::devices
