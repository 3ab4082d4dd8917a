#include "devices/pulse_events.h"

#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <utility>

namespace ostinel::devices {

PulseEvents::PulseEvents(Handler handler) : handler_(std::move(handler)) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return;
  connect();
  running_ = pa_threaded_mainloop_start(loop_) >= 0;
}

PulseEvents::~PulseEvents() {
  if (loop_ == nullptr) return;
  // The context is let go on the loop's own terms, while its thread still runs (under its
  // lock), so the loop has tidied what the connection used before it stops and is freed;
  // tearing it down from a stopped loop left the loop's bookkeeping inconsistent at exit.
  if (running_) pa_threaded_mainloop_lock(loop_);
  if (retry_ != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    retry_ = nullptr;
  }
  dropContext();
  if (running_) pa_threaded_mainloop_unlock(loop_);
  if (running_) pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

int PulseEvents::attempts() const {
  if (running_) pa_threaded_mainloop_lock(loop_);
  const int attempts = attempts_;
  if (running_) pa_threaded_mainloop_unlock(loop_);
  return attempts;
}

void PulseEvents::connect() {
  ++attempts_;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ostinel device watch");
  if (context_ == nullptr) return retryLater();
  pa_context_set_state_callback(context_, &PulseEvents::onState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) retryLater();
}

void PulseEvents::dropContext() {
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// The failed context is dropped when the timer fires, outside its own callbacks.
void PulseEvents::retryLater() {
  if (retry_ != nullptr) return;
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(kRetryMs) * PA_USEC_PER_MSEC);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  retry_ = api->time_new(api, &when, &PulseEvents::onRetry, this);
}

void PulseEvents::onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  auto& events = *static_cast<PulseEvents*>(self);
  api->time_free(event);
  events.retry_ = nullptr;
  events.dropContext();
  events.connect();
}

void PulseEvents::onState(pa_context* context, void* self) {
  auto& events = *static_cast<PulseEvents*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: events.retryLater(); return;
    default: return;
  }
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
  // Back after the server went away: its devices may all be new.
  if (std::exchange(events.everReady_, true)) events.handler_(Kind::both);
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
