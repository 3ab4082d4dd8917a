#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "audio/click_track.h"
#include "audio/metronome.h"
#include "audio/metronome_timers.h"
#include "audio/sound_types.h"

namespace ostinel::audio {

// What the metronome needs of the engine: its output clock, its bank entries loaded from
// memory and finally released, and its clicks (see ClickTrack). The program's one goes
// through the playback service's engine.
class ClickEngine {
 public:
  virtual ~ClickEngine() = default;
  virtual bool present() const = 0;  // the engine has been fetched
  // The output stream's clock (see Engine::nextFrame and queuedFrames); 0 without an engine.
  virtual std::int64_t nextFrame() const = 0;
  virtual std::int64_t queuedFrames() const = 0;
  // All but stopClicks throw std::exception when the engine cannot do it.
  virtual SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) = 0;
  virtual void release(const SoundRef& sound) = 0;
  virtual void startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal) = 0;
  virtual void changeClicks(const ClickSettings& settings) = 0;
  virtual void stopClicks() = 0;
};

// The metronome. Its beats are frames of the engine's output stream: beat n of a run lies
// exactly n beats after the run's beat 0, to the sample, on the sound card's clock. The grid
// goes to the engine once, at the start, and the audio thread starts every click on its
// frame itself, so no stall of the event loop moves a click. Changes (tempo, beats per bar,
// volume, visual-only) follow it and hold from the next beat not yet sounding. A 20 ms timer
// looks 100 ms ahead on the same grid only for the tick event, the beat light, which needs
// no more than the event loop's precision.
//
// The banks are the clicks decoded once at start-up, each entry after as many milliseconds
// of silence as its place in the bank; the engine plays entry 0 of each, the accented and the
// normal click.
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
  void startAt(std::int64_t firstBeatFrame, std::optional<long long> beats = std::nullopt,
               std::int64_t audibleFrom = std::numeric_limits<std::int64_t>::min(),
               std::optional<SongLoop> loop = std::nullopt) override;
  void stop() override;
  void dispose() override;

  void setBpm(int bpm) override;
  void setBeatsPerBar(int beats) override;
  void setVolume(double volume) override;
  void setVisualOnly(bool visualOnly) override;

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
  ClickSettings settings() const;
  void sendSettings();
  void scheduleTicks();
  void emitTick();

  ClickEngine& engine_;
  MetronomeTimers& timers_;
  AssetReader readAsset_;
  bool running_ = false;
  int bpm_ = 120;
  int beatsPerBar_ = 4;
  double volume_ = 0.6;
  bool visualOnly_ = false;
  // The engine's grid as this side follows it for the ticks: a tempo change anchors it on the
  // first beat not yet mixed, as the engine does.
  BeatGrid grid_;
  long long beatCounter_ = 0;  // the next beat whose tick is not scheduled
  std::optional<long long> beatLimit_;
  std::optional<SongLoop> loop_;  // the song's range the grid repeats, as the engine's does
  std::int64_t songStart_ = 0;    // with a loop: the output frame of the song's start in this pass
  std::vector<SoundRef> highBank_;
  std::vector<SoundRef> lowBank_;
  bool banksLoaded_ = false;
  bool tickClosed_ = false;
};

}  // namespace ostinel::audio
