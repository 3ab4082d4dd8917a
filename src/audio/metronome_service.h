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

// What the metronome needs of the engine: its bank entries loaded from memory, started and
// finally released. The program's one goes through the playback service's engine.
class ClickEngine {
 public:
  virtual ~ClickEngine() = default;
  virtual bool present() const = 0;  // the engine has been fetched
  // Both throw std::exception when the engine cannot do it.
  virtual SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) = 0;
  virtual void play(const SoundRef& sound, double volume) = 0;  // centre, not paused, once
  virtual void release(const SoundRef& sound) = 0;
};

// The metronome. A 20 ms timer looks 100 ms ahead and starts every beat inside that window
// at once, as a bank entry that opens with as many milliseconds of silence as the beat lies
// ahead: the click lands on the millisecond whatever the timer's jitter.
class MetronomeService final : public Metronome {
  Q_OBJECT

 public:
  static constexpr int kBankSize = 101;  // delays 0 ... 100 ms
  using AssetReader = std::function<QByteArray(const QString& name)>;  // throws when missing

  static MetronomeService& instance();
  MetronomeService(ClickEngine& engine, MetronomeTimers& timers, AssetReader readAsset = readBundledAsset);

  // The assets shipped inside the program (":/assets/...").
  static QByteArray readBundledAsset(const QString& name);

  QCoro::Task<> init() override;
  void start() override;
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
  void playTickFromBank(std::chrono::microseconds delay, bool accent);
  void emitTick();

  ClickEngine& engine_;
  MetronomeTimers& timers_;
  AssetReader readAsset_;
  bool running_ = false;
  int bpm_ = 120;
  int beatsPerBar_ = 4;
  double volume_ = 0.6;
  bool visualOnly_ = false;
  std::chrono::microseconds nextBeat_{0};
  long long beatCounter_ = 0;
  std::vector<SoundRef> highBank_;
  std::vector<SoundRef> lowBank_;
  bool banksLoaded_ = false;
  bool tickClosed_ = false;
};

}  // namespace ostinel::audio
