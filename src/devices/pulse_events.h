#pragma once

#include <functional>

struct pa_context;
struct pa_mainloop_api;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace ostinel::devices {

// The PulseAudio server's device events (sinks, sources, the server's defaults), on the
// library's own thread. Without a running server it stays quiet: it never starts one, and
// tries again every kRetryMs, so that it follows a server that starts late, or restarts.
// After connecting again it reports both kinds: anything may have changed meanwhile.
class PulseEvents {
 public:
  enum class Kind { outputs, inputs, both };
  using Handler = std::function<void(Kind)>;  // called on the server's thread

  static constexpr int kRetryMs = 300;

  explicit PulseEvents(Handler handler);
  ~PulseEvents();
  PulseEvents(const PulseEvents&) = delete;
  PulseEvents& operator=(const PulseEvents&) = delete;

  // How many times a connection was asked for, the first included (any thread).
  int attempts() const;

 private:
  void connect();      // on the loop's thread, or before it runs
  void retryLater();   // the same
  void dropContext();  // the same
  static void onState(pa_context* context, void* self);
  static void onEvent(pa_context* context, int type, unsigned index, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

  Handler handler_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;
  int attempts_ = 0;  // under the loop's lock
  bool everReady_ = false;
  bool running_ = false;  // the loop's thread was started
};

}  // namespace ostinel::devices
