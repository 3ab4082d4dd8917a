#include "devices/pulse_events.h"

#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace ostinel::devices {

PulseEvents::PulseEvents(Handler handler) : handler_(std::move(handler)) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ostinel device watch");
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, &PulseEvents::onState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  running_ = pa_threaded_mainloop_start(loop_) >= 0;
}

PulseEvents::~PulseEvents() {
  if (context_ != nullptr) {
    // The context is let go on the loop's own terms, while its thread still runs (under its
    // lock), so the loop has tidied what the connection used before it stops and is freed;
    // tearing it down from a stopped loop left the loop's bookkeeping inconsistent at exit.
    if (running_) pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (running_) pa_threaded_mainloop_unlock(loop_);
  }
  if (running_) pa_threaded_mainloop_stop(loop_);
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

void PulseEvents::onState(pa_context* context, void* self) {
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
  pa_context_set_subscribe_callback(
      context,
      [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* data) {
        onEvent(c, static_cast<int>(type), index, data);
      },
      self);
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  if (pa_operation* subscribing = pa_context_subscribe(context, mask, nullptr, nullptr)) {
    pa_operation_unref(subscribing);
  }
}

void PulseEvents::onEvent(pa_context*, int type, unsigned, void* self) {
  const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const int change = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  auto& events = *static_cast<PulseEvents*>(self);
  // A device's volume or state changes all the time; only arrivals and departures count,
  // and any change of the server (its default sink or source).
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    events.handler_(Kind::both);
  } else if (change != PA_SUBSCRIPTION_EVENT_CHANGE) {
    events.handler_(facility == PA_SUBSCRIPTION_EVENT_SINK ? Kind::outputs : Kind::inputs);
  }
}

}  // namespace ostinel::devices
