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
constexpr auto kPeriod = 20ms;
constexpr std::int64_t kLookAheadFrames = MetronomeService::kSampleRate / 10;  // 100 ms
constexpr std::int64_t kFirstBeatFrames = MetronomeService::kSampleRate / 20;  // 50 ms

// The playback service's engine, checked for presence as every user of it does.
class ServiceClicks final : public ClickEngine {
 public:
  bool present() const override { return AudioService::instance().engine() != nullptr; }
  std::int64_t nextFrame() const override { return present() ? engine().nextFrame() : 0; }
  std::int64_t queuedFrames() const override { return present() ? engine().queuedFrames() : 0; }
  SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) override {
    return engine().loadMemory(bytes, name);
  }
  VoiceHandle play(const SoundRef& sound, double volume, std::int64_t startFrame) override {
    return engine().play(sound, volume, 0.0, false, startFrame);
  }
  void stop(VoiceHandle voice) override {
    if (present()) engine().stop(voice);
  }
  void release(const SoundRef& sound) override { engine().release(sound); }

 private:
  static Engine& engine() {
    Engine* engine = AudioService::instance().engine();
    if (engine == nullptr) throw std::runtime_error("the audio engine has not been started");
    return *engine;
  }
};

// Formats whose silence is all-zero bytes and whose bank stays a sane size.
void requireUsableClick(const ClickLayout& layout) {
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
  for (int i = 0; i < kBankSize; ++i) {
    try {
      bank.push_back(engine_.loadMemory(bankEntry(bytes, *layout, i), prefix + "tick_" + std::to_string(i) + "ms"));
    } catch (...) {
      kLog.warning("Failed to load bank source " + std::to_string(i) + ": " + async::describe(std::current_exception()));
    }
  }
}

void MetronomeService::releaseBanks() {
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

void MetronomeService::startAt(std::int64_t firstBeatFrame, std::optional<long long> beats) {
  if (running_) return;
  if (!banksLoaded_) {
    kLog.warning("Banks not loaded, trying init...");
    async::detach(init());
    return;
  }
  running_ = true;
  beatCounter_ = 0;
  anchorBeat_ = 0;
  anchorFrame_ = firstBeatFrame;
  beatLimit_ = beats;
  timers_.startPeriodic(kPeriod, [this] { scheduleBeats(); });
  kLog.info("Metronome started");
}

void MetronomeService::stop() {
  running_ = false;
  timers_.stopPeriodic();
  // The look-ahead has handed the engine clicks up to 100 ms ahead; none may sound after Stop.
  const std::int64_t mixed = engine_.nextFrame();
  for (const Pending& click : pending_) {
    if (click.beatFrame < mixed) continue;
    try {
      engine_.stop(click.voice);
    } catch (...) {
      kLog.warning("Stop error: " + async::describe(std::current_exception()));
    }
  }
  pending_.clear();
  kLog.info("Metronome stopped");
}

void MetronomeService::dispose() {
  stop();
  tickClosed_ = true;
  releaseBanks();
}

void MetronomeService::setBpm(int bpm) {
  if (bpm == bpm_) return;
  anchorFrame_ = beatFrame(beatCounter_);  // the next beat stays where the old tempo put it
  anchorBeat_ = beatCounter_;
  bpm_ = std::clamp(bpm, 30, 300);
  kLog.info("BPM changed to " + std::to_string(bpm_));
}

void MetronomeService::setBeatsPerBar(int beats) { beatsPerBar_ = std::clamp(beats, 1, 16); }

void MetronomeService::setVolume(double volume) { volume_ = std::clamp(volume, 0.0, 1.0); }

std::int64_t MetronomeService::beatFrame(long long beat) const {
  return anchorFrame_ + beatsToFrames(beat - anchorBeat_, bpm_, kSampleRate);
}

void MetronomeService::scheduleBeats() {
  if (!running_ || !banksLoaded_) return;
  const std::int64_t now = engine_.nextFrame();
  const std::int64_t heard = now - engine_.queuedFrames();  // the frame sounding about now
  for (std::int64_t beat = beatFrame(beatCounter_); beat < now + kLookAheadFrames;
       beat = beatFrame(beatCounter_)) {
    if (beatLimit_ && beatCounter_ >= *beatLimit_) return;
    if (!visualOnly_) {
      const bool accent = beatsPerBar_ != 1 && beatCounter_ % beatsPerBar_ == 0;
      playTickFromBank(beat, now, accent);
    }
    // The beat light needs no more than the display's precision: the event loop's timer.
    const auto delay = std::chrono::microseconds((beat - heard) * 1'000'000 / kSampleRate);
    if (delay.count() / 1000 <= 0) {
      emitTick();
    } else {
      timers_.singleShot(delay, [this] { emitTick(); });
    }
    ++beatCounter_;
  }
}

void MetronomeService::playTickFromBank(std::int64_t beatFrame, std::int64_t now, bool accent) {
  // The entry whose silence covers as much of the wait as whole milliseconds can; started
  // that much silence before the beat, its click sounds on the beat's frame. A beat that is
  // already late sounds at once, whole.
  const std::int64_t ahead = beatFrame - now;
  const auto index =
      static_cast<std::size_t>(std::clamp<std::int64_t>(ahead * 1000 / kSampleRate, 0, kBankSize - 1));
  const std::vector<SoundRef>& bank = accent ? highBank_ : lowBank_;
  if (index >= bank.size()) return;
  const std::int64_t silence = static_cast<std::int64_t>(index) * kSampleRate / 1000;
  try {
    std::erase_if(pending_, [now](const Pending& click) { return click.beatFrame < now; });
    pending_.push_back({engine_.play(bank[index], volume_, std::max(beatFrame - silence, now)), beatFrame});
  } catch (...) {
    kLog.warning("Play error: " + async::describe(std::current_exception()));
  }
}

void MetronomeService::emitTick() {
  if (!tickClosed_) emit onTick();
}

}  // namespace ostinel::audio
