// Metronome accuracy: the real scheduler on a simulated clock whose 20 ms timer fires up to
// 8 ms late, its clicks mixed by the offline render. Every click of 5 minutes must start
// within 1 ms of its ideal time (start + 50 ms + n × 60/BPM s), with no drift.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/decoder.h"
#include "audio/metronome_service.h"
#include "audio/mixer_core.h"

namespace {

using namespace ostinel::audio;
using std::chrono::microseconds;

constexpr int kRate = 44100;

class SimulatedTimers final : public MetronomeTimers {
 public:
  microseconds now() const override { return now_; }
  void startPeriodic(std::chrono::milliseconds, std::function<void()> tick) override { tick_ = std::move(tick); }
  void stopPeriodic() override { tick_ = nullptr; }
  void singleShot(microseconds, std::function<void()>) override {}  // beat lights are not measured here
  microseconds now_{0};
  std::function<void()> tick_;
};

class OfflineClicks final : public ClickEngine {
 public:
  explicit OfflineClicks(MixerCore& core) : core_(core) {}
  bool present() const override { return true; }
  SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) override {
    return decodeMemory(bytes, name, kRate);
  }
  void play(const SoundRef& sound, double volume) override {
    core_.collectEnded(graveyard_);  // as the engine does before every start
    graveyard_.clear();
    core_.play(sound, volume, 0.0, false);
  }
  void release(const SoundRef&) override {}

 private:
  MixerCore& core_;
  std::vector<SoundRef> graveyard_;
};

struct Result {
  std::size_t clicks = 0;
  double maxError = 0, meanError = 0, drift = 0;
};

Result measure(MetronomeService& metronome, SimulatedTimers& timers, MixerCore& core, int bpm) {
  constexpr double kSeconds = 300;
  metronome.setBpm(bpm);
  timers.now_ = microseconds{0};
  metronome.start();
  std::vector<double> onsets;  // seconds
  std::vector<float> block;
  std::size_t rendered = 0, quiet = kRate;
  std::uint32_t jitter = 99;
  for (long long k = 1; static_cast<double>(rendered) < kSeconds * kRate; ++k) {
    jitter = jitter * 1664525u + 1013904223u;
    const microseconds fire{k * 20000 + static_cast<long long>((jitter >> 8) % 8000)};
    // A voice started at `fire` sounds from the first frame at or after it, never before.
    const auto until = static_cast<std::size_t>((fire.count() * kRate + 999'999) / 1'000'000);
    block.assign((until - rendered) * 2, 0.0f);
    core.render(block.data(), until - rendered);
    for (std::size_t i = 0; i < until - rendered; ++i) {
      if (std::fabs(block[2 * i]) >= 0.02f) {
        if (quiet >= kRate / 100) onsets.push_back(static_cast<double>(rendered + i) / kRate);
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    rendered = until;
    timers.now_ = fire;
    timers.tick_();
  }
  metronome.stop();
  core.stopAll();
  Result result;
  result.clicks = onsets.size();
  std::vector<double> errors;
  for (std::size_t n = 0; n < onsets.size(); ++n) {
    errors.push_back((onsets[n] - (0.05 + static_cast<double>(n) * 60.0 / bpm)) * 1e3);
    result.maxError = std::max(result.maxError, std::fabs(errors.back()));
    result.meanError += errors.back() / static_cast<double>(onsets.size());
  }
  const std::size_t span = std::min<std::size_t>(20, errors.size() / 2);
  double first = 0, last = 0;
  for (std::size_t i = 0; i < span; ++i) {
    first += errors[i] / static_cast<double>(span);
    last += errors[errors.size() - 1 - i] / static_cast<double>(span);
  }
  result.drift = last - first;
  return result;
}

}  // namespace

int main() {
  MixerCore core(kRate);
  SimulatedTimers timers;
  OfflineClicks clicks(core);
  MetronomeService metronome(clicks, timers);
  auto init = metronome.init();  // runs to its end at once: nothing in it waits
  if (!metronome.banksLoaded()) {
    std::printf("Metronome: the banks did not load\n");
    return 1;
  }
  for (const int bpm : {30, 120, 173, 300}) {
    const Result r = measure(metronome, timers, core, bpm);
    const auto expected = static_cast<std::size_t>(std::floor((300.0 - 0.05) * bpm / 60.0)) + 1;
    std::printf("Metronome %3d BPM: %zu of %zu clicks found, max |error| %.3f ms, mean %+.3f ms, drift %.3f ms over 5 min; budget 1 ms: %s\n",
                bpm, r.clicks, expected, r.maxError, r.meanError, r.drift,
                r.maxError <= 1.0 && r.clicks >= expected - 1 ? "met" : "MISSED");
  }
  return 0;
}
