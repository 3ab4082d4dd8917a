#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio/metronome.h"
#include "audio/metronome_timers.h"
#include "audio/sound_types.h"

namespace ostinel::audio {

// What the metronome needs of the engine: its output clock, its bank entries loaded from
// memory, started on a frame and finally released. The program's one goes through the
// playback service's engine.
class ClickEngine {
 public:
  virtual ~ClickEngine() = default;
  virtual bool present() const = 0;  // the engine has been fetched
  // The output stream's clock (see Engine::nextFrame and queuedFrames); 0 without an engine.
  virtual std::int64_t nextFrame() const = 0;
  virtual std::int64_t queuedFrames() const = 0;
  // Both throw std::exception when the engine cannot do it.
  virtual SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) = 0;
  // Centre, not paused, once, from output frame `startFrame`.
  virtual VoiceHandle play(const SoundRef& sound, double volume, std::int64_t startFrame) = 0;
  virtual void stop(VoiceHandle voice) = 0;
  virtual void release(const SoundRef& sound) = 0;
};

// The metronome. Its beats are frames of the engine's output stream: beat n of a run lies
// exactly n beats after the run's first beat, to the sample, on the sound card's clock. A
// 20 ms timer looks 100 ms ahead and hands every beat inside that window to the engine, as
// the bank entry that opens with as many whole milliseconds of silence as the beat lies
// ahead, started that much silence before the beat's frame: the click sounds on its frame.
// (The banks no longer carry the precision, the frame does; they stay as the prepared,
// decoded clicks and keep every click's start ahead of the mixing.)
class MetronomeService final : public Metronome {
  Q_OBJECT

 public:
  static constexpr int kBankSize = 101;  // delays 0 ... 100 ms
  static constexpr int kSampleRate = 44100;  // the engine's output frames per second
  using AssetReader = std::function<QByteArray(const QString& name)>;  // throws when missing

  static MetronomeService& instance();
  MetronomeService(ClickEngine& engine, MetronomeTimers& timers, AssetReader readAsset = readBundledAsset);

  // The assets shipped inside the program (":/assets/...").
  static QByteArray readBundledAsset(const QString& name);

  QCoro::Task<> init() override;
  void start() override;
  void startAt(std::int64_t firstBeatFrame, std::optional<long long> beats = std::nullopt) override;
  void stop() override;
  void dispose() override;

  void setBpm(int bpm) override;
  void setBeatsPerBar(int beats) override;
  void setVolume(double volume) override;
  void setVisualOnly(bool visualOnly) override { visualOnly_ = visualOnly; }

  bool isRunning() const override { return running_; }
  bool isVisualOnly() const override { return visualOnly_; }
  int bpm() const override { return bpm_; }
  int beatsPerBar() const override { return beatsPerBar_; }
  double volume() const override { return volume_; }

  bool banksLoaded() const { return banksLoaded_; }
  const std::vector<SoundRef>& highBank() const { return highBank_; }
  const std::vector<SoundRef>& lowBank() const { return lowBank_; }

 private:
  void generateBank(const QByteArray& wav, std::vector<SoundRef>& bank, const std::string& prefix);
  void releaseBanks();
  void scheduleBeats();
  std::int64_t beatFrame(long long beat) const;
  void playTickFromBank(std::int64_t beatFrame, std::int64_t now, bool accent);
  void emitTick();

  ClickEngine& engine_;
  MetronomeTimers& timers_;
  AssetReader readAsset_;
  bool running_ = false;
  int bpm_ = 120;
  int beatsPerBar_ = 4;
  double volume_ = 0.6;
  bool visualOnly_ = false;
  // The grid: beat n lies at anchorFrame_ + n - anchorBeat_ beats at the current tempo; a
  // tempo change moves the anchor to the next beat, so beats handed over stay where they are.
  std::int64_t anchorFrame_ = 0;
  long long anchorBeat_ = 0;
  long long beatCounter_ = 0;
  std::optional<long long> beatLimit_;
  // Clicks handed to the engine whose beat may not have been mixed yet: a stop silences them.
  struct Pending {
    VoiceHandle voice;
    std::int64_t beatFrame;
  };
  std::vector<Pending> pending_;
  std::vector<SoundRef> highBank_;
  std::vector<SoundRef> lowBank_;
  bool banksLoaded_ = false;
  bool tickClosed_ = false;
};

}  // namespace ostinel::audio
