/*
 * Drives the metronome by building accent and normal banks of click sounds from two bundled WAV
 * assets, handing the beat grid to the engine, and keeping its own copy of the grid to emit onTick
 * near the moment each beat is heard. A 20 ms periodic timer runs scheduleTicks, which arms a
 * single-shot timer for each beat. Tempo, bar, volume and visual-only changes reach the engine
 * while it runs. startAt does nothing useful until init has built the banks.
 */
#include "audio/metronome_service.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio/audio_service.h"
#include "audio/metronome_bank.h"
#include "base/async.h"
#include "base/log.h"

namespace ostinel::audio {
namespace {

using namespace std::chrono_literals;

const log::Logger kLog("MetronomeService");
// Each 20 ms tick schedules every beat less than 100 ms ahead, so a tick that arrives late still
// finds the next beats armed before they are heard.
constexpr auto kPeriod = 20ms;
constexpr std::int64_t kLookAheadFrames = MetronomeService::kSampleRate / 10;  // 100 ms
constexpr std::int64_t kFirstBeatFrames = MetronomeService::kSampleRate / 20;  // 50 ms

// The playback service's engine, checked for presence as every user of it does.
class ServiceClicks final : public ClickEngine {
 public:
  // This is asked on every call because the service's engine can be absent; the members that go
  // through engine() throw in that case instead.
  bool present() const override { return AudioService::instance().engine() != nullptr; }
  std::int64_t nextFrame() const override { return present() ? engine().nextFrame() : 0; }
  std::int64_t queuedFrames() const override { return present() ? engine().queuedFrames() : 0; }
  SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) override {
    return engine().loadMemory(bytes, name);
  }
  void release(const SoundRef& sound) override { engine().release(sound); }
  void startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal) override {
    engine().startClicks(grid, accent, normal);
  }
  void changeClicks(const ClickSettings& settings) override { engine().changeClicks(settings); }
  void stopClicks() override {
    if (present()) engine().stopClicks();
  }

 private:
  static Engine& engine() {
    Engine* engine = AudioService::instance().engine();
    if (engine == nullptr) throw std::runtime_error("the audio engine has not been started");
    return *engine;
  }
};

// Formats whose silence is all-zero bytes and whose bank stays a sane size.
void requireUsableClick(const ClickLayout& layout) {
  // Rejects 8-bit samples, whose silence is not zero bytes, and caps channels and rate so that a
  // bank of delayed copies stays bounded.
  if (layout.channels < 1 || layout.channels > 8 || layout.sampleRate < 1 || layout.sampleRate > 768000 ||
      layout.bitsPerSample < 16 || layout.bitsPerSample % 8 != 0) {
    throw std::runtime_error("unusable click format");
  }
}

}  // namespace

MetronomeService& MetronomeService::instance() {
  // Never destroyed: it may still hold timers when the process ends.
  static auto* clicks = new ServiceClicks;
  static auto* timers = new QtMetronomeTimers;
  static auto* service = new MetronomeService(*clicks, *timers);
  return *service;
}

MetronomeService::MetronomeService(ClickEngine& engine, MetronomeTimers& timers, AssetReader readAsset)
    : engine_(engine), timers_(timers), readAsset_(std::move(readAsset)) {}

QByteArray MetronomeService::readBundledAsset(const QString& name) {
  QFile file(QStringLiteral(":/") + name);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Unable to load asset: \"" + name.toStdString() + "\".");
  return file.readAll();
}

QCoro::Task<> MetronomeService::init() {
  // After a success, repeat calls do nothing; a failure leaves banksLoaded_ false, so the next
  // startAt retries.
  if (banksLoaded_) co_return;
  kLog.info("Generating metronome delay banks...");
  try {
    const QByteArray high = readAsset_(QStringLiteral("assets/tick_high.wav"));
    const QByteArray low = readAsset_(QStringLiteral("assets/tick_low.wav"));
    generateBank(high, highBank_, "high_");
    generateBank(low, lowBank_, "low_");
    banksLoaded_ = true;
    kLog.info("Metronome banks generated successfully. Size: " + std::to_string(highBank_.size()));
  } catch (...) {
    const std::string error = async::describe(std::current_exception());
    kLog.severe("Failed to init metronome: " + error, error);
    releaseBanks();  // a half-built bank would be built again on the next attempt
  }
}

void MetronomeService::generateBank(const QByteArray& wav, std::vector<SoundRef>& bank, const std::string& prefix) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(wav.constData()), static_cast<std::size_t>(wav.size()));
  const auto layout = findClickLayout(bytes);
  if (!layout) return;  // no data chunk: an empty bank, silent beats
  requireUsableClick(*layout);
  // Entry i carries i ms of leading silence. A load that throws is logged and skipped, so a bank
  // can hold fewer than kBankSize entries.
  for (int i = 0; i < kBankSize; ++i) {
    try {
      bank.push_back(engine_.loadMemory(bankEntry(bytes, *layout, i), prefix + "tick_" + std::to_string(i) + "ms"));
    } catch (...) {
      kLog.warning("Failed to load bank source " + std::to_string(i) + ": " + async::describe(std::current_exception()));
    }
  }
}

void MetronomeService::releaseBanks() {
  // Without an engine the sounds cannot be handed back, but the lists are still emptied so that
  // init rebuilds them.
  if (engine_.present()) {
    for (const SoundRef& sound : highBank_) engine_.release(sound);
    for (const SoundRef& sound : lowBank_) engine_.release(sound);
  }
  highBank_.clear();
  lowBank_.clear();
  banksLoaded_ = false;
}

void MetronomeService::start() {
  startAt(engine_.nextFrame() + kFirstBeatFrames);
}

void MetronomeService::startAt(std::int64_t firstBeatFrame, std::optional<long long> beats,
                               std::int64_t audibleFrom, std::optional<SongLoop> loop) {
  if (running_) return;
  // The call is dropped rather than deferred: init runs detached, and the caller must call startAt
  // again after it finishes.
  if (!banksLoaded_) {
    kLog.warning("Banks not loaded, trying init...");
    async::detach(init());
    return;
  }
  running_ = true;
  grid_ = BeatGrid{firstBeatFrame, 0, bpm_, kSampleRate};
  beatLimit_ = beats;
  // Counting starts at the grid's beat for the later of audibleFrom and the first beat, so beats
  // in the past are never announced.
  beatCounter_ = grid_.firstFrom(std::max(audibleFrom, firstBeatFrame), 0);
  songStart_ = firstBeatFrame;
  // A loop is kept only if it has length and its end is still ahead of the engine. Example: a
  // first beat at 1000 with out 48000 ends at 49000, so a next frame of 50000 drops the loop.
  const bool loops = loop && loop->length() > 0 && firstBeatFrame + loop->out > engine_.nextFrame();
  loop_ = loops ? loop : std::nullopt;
  // Without a click to play (no engine at start-up) the beats only tick.
  if (!highBank_.empty() || !lowBank_.empty()) {
    const SoundRef accent = highBank_.empty() ? nullptr : highBank_.front();
    const SoundRef normal = lowBank_.empty() ? nullptr : lowBank_.front();
    try {
      engine_.startClicks(ClickGrid{firstBeatFrame, audibleFrom, beats, settings(), loop}, accent, normal);
    } catch (...) {
      kLog.warning("Play error: " + async::describe(std::current_exception()));
    }
  }
  timers_.startPeriodic(kPeriod, [this] { scheduleTicks(); });
  kLog.info("Metronome started");
}

void MetronomeService::stop() {
  running_ = false;
  timers_.stopPeriodic();
  try {
    engine_.stopClicks();  // beats not yet sounding stay silent; a click sounding rings out
  } catch (...) {
    kLog.warning("Stop error: " + async::describe(std::current_exception()));
  }
  kLog.info("Metronome stopped");
}

void MetronomeService::dispose() {
  stop();
  // This keeps single-shot ticks that scheduleTicks has already armed from emitting after
  // disposal.
  tickClosed_ = true;
  releaseBanks();
}

void MetronomeService::setBpm(int bpm) {
  // The raw value is compared before clamping, so repeating an out-of-range value clamps it and
  // announces it again.
  if (bpm == bpm_) return;
  bpm_ = std::clamp(bpm, 30, 300);
  // The first beat not yet mixed stays where the old tempo put it, here as in the engine.
  if (running_) grid_ = grid_.reanchored(grid_.firstFrom(engine_.nextFrame(), grid_.anchorBeat), bpm_);
  kLog.info("BPM changed to " + std::to_string(bpm_));
  sendSettings();
}

void MetronomeService::setBeatsPerBar(int beats) {
  beatsPerBar_ = std::clamp(beats, 1, 16);
  sendSettings();
}

void MetronomeService::setVolume(double volume) {
  volume_ = std::clamp(volume, 0.0, 1.0);
  sendSettings();
}

void MetronomeService::setVisualOnly(bool visualOnly) {
  visualOnly_ = visualOnly;
  sendSettings();
}

ClickSettings MetronomeService::settings() const {
  return {bpm_, beatsPerBar_, volume_, !visualOnly_};
}

void MetronomeService::sendSettings() {
  if (!running_ || (highBank_.empty() && lowBank_.empty())) return;
  try {
    engine_.changeClicks(settings());
  } catch (...) {
    kLog.warning("Play error: " + async::describe(std::current_exception()));
  }
}

void MetronomeService::scheduleTicks() {
  if (!running_) return;
  const std::int64_t now = engine_.nextFrame();
  // Queued frames are mixed but not yet heard, so subtracting them from the next frame to mix
  // gives the frame sounding now.
  const std::int64_t heard = now - engine_.queuedFrames();  // the frame sounding about now
  for (std::int64_t beat = grid_.frameOf(beatCounter_); beat < now + kLookAheadFrames;
       beat = grid_.frameOf(beatCounter_)) {
    // Once the beat limit is reached, this returns without advancing the counter, so every later
    // timer tick stops here too.
    if (beatLimit_ && beatCounter_ >= *beatLimit_) return;
    if (loop_ && beat >= songStart_ + loop_->out) {  // the song jumps back: so do the beats
      // The next pass supplies the new song start, grid and beat index; continue then re-reads the
      // beat's frame from the new grid before any tick.
      const LoopPass pass = nextPass(songStart_, *loop_, bpm_, kSampleRate);
      songStart_ = pass.songStart;
      grid_ = pass.grid;
      beatCounter_ = pass.nextBeat;
      continue;
    }
    // This is the time from now until the beat sounds: a beat kSampleRate/20 frames after heard
    // gives 50000 µs.
    const auto delay = std::chrono::microseconds((beat - heard) * 1'000'000 / kSampleRate);
    // Beats under 1 ms away, or already past, tick at once instead of through a timer.
    if (delay.count() / 1000 <= 0) {
      emitTick();
    } else {
      timers_.singleShot(delay, [this] { emitTick(); });
    }
    ++beatCounter_;
  }
}

void MetronomeService::emitTick() {
  if (!tickClosed_) emit onTick();
}

}  // namespace ostinel::audio
