#pragma once

#include <functional>

struct pa_context;
struct pa_threaded_mainloop;

namespace ostinel::devices {

// The PulseAudio server's device events (sinks, sources, the server's defaults), on the
// library's own thread. Without a running server it stays quiet: it never starts one.
class PulseEvents {
 public:
  enum class Kind { outputs, inputs, both };
  using Handler = std::function<void(Kind)>;  // called on the server's thread

  explicit PulseEvents(Handler handler);
  ~PulseEvents();
  PulseEvents(const PulseEvents&) = delete;
  PulseEvents& operator=(const PulseEvents&) = delete;

 private:
  static void onState(pa_context* context, void* self);
  static void onEvent(pa_context* context, int type, unsigned index, void* self);

  Handler handler_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;  // the loop's thread was started
};

}  // namespace ostinel::devices
