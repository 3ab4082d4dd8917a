#include "audio/metronome_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "audio/decoder.h"
#include "audio/metronome_bank.h"
#include "audio_fixtures.h"
#include "base/log.h"
#include "support/test_support.h"

namespace ostinel::audio {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// Time moves only when the test says so; timers fire in time order.
class FakeTimers final : public MetronomeTimers {
 public:
  microseconds now() const { return now_; }
  void startPeriodic(std::chrono::milliseconds period, std::function<void()> onTimeout) override {
    period_ = period;
    periodic_ = std::move(onTimeout);
    nextPeriodic_ = now_ + period;
  }
  void stopPeriodic() override { periodic_ = nullptr; }
  void singleShot(microseconds delay, std::function<void()> onTimeout) override {
    shots_.emplace(now_ + delay, std::move(onTimeout));
  }
  void advanceTo(microseconds until) {
    for (;;) {
      microseconds next = until + 1us;
      if (periodic_) next = nextPeriodic_;
      if (!shots_.empty()) next = std::min(next, shots_.begin()->first);
      if (next > until) break;
      now_ = next;
      if (!shots_.empty() && shots_.begin()->first == next) {
        auto fire = std::move(shots_.begin()->second);
        shots_.erase(shots_.begin());
        fire();
      } else {
        nextPeriodic_ += period_;
        periodic_();
      }
    }
    now_ = until;
  }
  // Fires the scheduler once at `at` without moving its own schedule.
  void firePeriodicAt(microseconds at) {
    now_ = at;
    if (periodic_) periodic_();
  }
  void advanceBy(microseconds step) { advanceTo(now_ + step); }

  microseconds now_{10s};

 private:
  std::function<void()> periodic_;
  std::chrono::milliseconds period_{0};
  microseconds nextPeriodic_{0};
  std::multimap<microseconds, std::function<void()>> shots_;
};

// Decodes the entries like the engine would and remembers what was played on which frame.
// Its output clock runs with the timers' time.
class FakeClicks final : public ClickEngine {
 public:
  explicit FakeClicks(const FakeTimers& timers) : timers_(timers) {}
  struct Played {
    std::string name;
    std::int64_t startFrame;
    double volume;
  };
  bool present() const override { return true; }
  std::int64_t nextFrame() const override { return timers_.now().count() * 44100 / 1'000'000; }
  std::int64_t queuedFrames() const override { return 0; }
  SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) override {
    if (refuse) throw std::runtime_error("engine is not running");
    return decodeMemory(bytes, name, 44100);
  }
  VoiceHandle play(const SoundRef& sound, double volume, std::int64_t startFrame) override {
    played.push_back({sound->name(), startFrame, volume});
    return played.size();
  }
  void stop(VoiceHandle voice) override { stopped.push_back(voice); }
  void release(const SoundRef&) override { ++released; }

  bool refuse = false;
  std::vector<Played> played;
  std::vector<VoiceHandle> stopped;
  int released = 0;

 private:
  const FakeTimers& timers_;
};

class MetronomeTest : public ::testing::Test {
 protected:
  MetronomeTest() {
    log::setRootLevel(log::Level::All);
    log::printToConsole();
    QObject::connect(&metronome, &Metronome::onTick, [this] { ticks.push_back(timers.now()); });
  }
  ~MetronomeTest() override { log::setListener({}); }

  // The output frame each played click is heard from: its start plus the silence at the head
  // of its entry.
  std::vector<std::int64_t> audibleFrames() const {
    std::vector<std::int64_t> out;
    for (const auto& p : clicks.played) {
      const auto ms = std::stoi(p.name.substr(p.name.find("tick_") + 5));
      out.push_back(p.startFrame + ms * 441 / 10);
    }
    return out;
  }
  std::vector<microseconds> audibleTimes() const {
    std::vector<microseconds> out;
    for (const std::int64_t frame : audibleFrames())
      out.push_back(microseconds(frame * 1'000'000 / 44100) - start);
    return out;
  }
  bool logged(const std::string& text) const {
    const auto lines = console.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  testing::ConsoleCapture console;
  FakeTimers timers;
  FakeClicks clicks{timers};
  MetronomeService metronome{clicks, timers};
  std::vector<microseconds> ticks;
  microseconds start = timers.now_;
};

TEST_F(MetronomeTest, InitBuildsTwoBanksOfDelayedClicks) {
  QCoro::waitFor(metronome.init());
  ASSERT_TRUE(metronome.banksLoaded());
  ASSERT_EQ(metronome.highBank().size(), 101u);
  ASSERT_EQ(metronome.lowBank().size(), 101u);
  EXPECT_EQ(metronome.highBank()[0]->name(), "high_tick_0ms");
  EXPECT_EQ(metronome.lowBank()[100]->name(), "low_tick_100ms");
  const std::size_t click = metronome.highBank()[0]->frames();
  EXPECT_EQ(metronome.highBank()[37]->frames(), click + 1631);  // floor(37 × 44.1)
  EXPECT_TRUE(logged("INFO: "));
  EXPECT_TRUE(logged(": Generating metronome delay banks..."));
  EXPECT_TRUE(logged(": Metronome banks generated successfully. Size: 101"));
  clicks.played.clear();
  QCoro::waitFor(metronome.init());  // loaded: nothing is built twice
  EXPECT_EQ(metronome.highBank().size(), 101u);
}

TEST(MetronomeBank, EntriesCarryTheSilenceAndDropLaterChunks) {
  auto wav = testing::wav16({1000, -1000, 2000, -2000}, 44100, 2);
  // A LIST chunk before the data and one after it.
  const std::vector<std::uint8_t> list{'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  dsp::le::putU32(&wav[4], static_cast<std::uint32_t>(wav.size() - 8 + list.size()));
  wav.insert(wav.end(), list.begin(), list.end());

  const auto layout = findClickLayout(wav);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->dataHeader, 48u);
  const auto entry = bankEntry(wav, *layout, 100);
  ASSERT_EQ(entry.size(), 56u + 17640u + 8u);
  EXPECT_EQ(dsp::le::u32(entry, 4), entry.size() - 8);
  EXPECT_EQ(dsp::le::u32(entry, 52), 17640u + 8u);
  EXPECT_TRUE(std::all_of(entry.begin() + 56, entry.begin() + 56 + 17640, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(entry.end() - 8, entry.end(), wav.begin() + 56));
  EXPECT_EQ(bankEntry(wav, *layout, 0).size(), 64u);

  const std::vector<std::uint8_t> noData(wav.begin(), wav.begin() + 48);
  EXPECT_EQ(findClickLayout(noData), std::nullopt);
  const std::vector<std::uint8_t> tooShort(wav.begin(), wav.begin() + 30);
  EXPECT_THROW(findClickLayout(tooShort), std::out_of_range);
}

TEST_F(MetronomeTest, At120BpmClicksLandEveryHalfSecondFromFiftyMillisecondsWithAccents) {
  QCoro::waitFor(metronome.init());
  metronome.start();
  EXPECT_TRUE(metronome.isRunning());
  timers.advanceBy(2100ms);
  const std::vector<microseconds> expected{50ms, 550ms, 1050ms, 1550ms, 2050ms};
  EXPECT_EQ(audibleTimes(), expected);
  std::vector<microseconds> tickTimes;
  for (auto t : ticks) tickTimes.push_back(t - start);
  EXPECT_EQ(tickTimes, expected);
  std::vector<std::string> banks;
  for (const auto& p : clicks.played) banks.push_back(p.name.substr(0, p.name.find('_')));
  EXPECT_EQ(banks, (std::vector<std::string>{"high", "low", "low", "low", "high"}));
  EXPECT_EQ(clicks.played[0].volume, 0.6);
  EXPECT_TRUE(logged(": Metronome started"));
}

// Beats are output frames: the n-th lies n beats after the first, rounded once (never beat by
// beat, which would drift), a count-in plays only its beats, and a tempo change moves only
// the beats after the last one handed over.
TEST_F(MetronomeTest, BeatsAreOutputFramesOnOneGridFromTheFirstBeat) {
  QCoro::waitFor(metronome.init());
  metronome.setBpm(173);
  const std::int64_t first = clicks.nextFrame() + 3000;
  metronome.startAt(first);
  timers.advanceBy(300s);
  const auto frames = audibleFrames();
  ASSERT_GE(frames.size(), 864u);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    ASSERT_EQ(frames[n], first + std::llround(static_cast<double>(n) * 60 * 44100 / 173)) << "beat " << n;
  }
  metronome.stop();
  timers.advanceBy(200ms);  // the last beat's light

  clicks.played.clear();
  ticks.clear();
  const std::int64_t countIn = clicks.nextFrame() + 4410;
  metronome.startAt(countIn, 3);
  timers.advanceBy(5s);
  EXPECT_EQ(audibleFrames().size(), 3u);
  EXPECT_EQ(ticks.size(), 3u);
  metronome.stop();

  clicks.played.clear();
  metronome.setBpm(120);
  const std::int64_t grid = clicks.nextFrame() + 2205;
  metronome.startAt(grid);
  timers.advanceBy(700ms);  // beats 0 and 1 handed over, beat 2 not yet
  metronome.setBpm(60);
  timers.advanceBy(3s);
  const std::vector<std::int64_t> expected{grid, grid + 22050, grid + 44100, grid + 88200, grid + 132300};
  EXPECT_EQ(audibleFrames(), expected);
}

TEST_F(MetronomeTest, OneBeatPerBarNeverAccentsAndVisualOnlyStaysSilent) {
  QCoro::waitFor(metronome.init());
  metronome.setBeatsPerBar(1);
  metronome.start();
  timers.advanceBy(1100ms);
  ASSERT_EQ(clicks.played.size(), 3u);
  for (const auto& p : clicks.played) EXPECT_EQ(p.name.rfind("low_", 0), 0u);

  metronome.setVisualOnly(true);
  clicks.played.clear();
  ticks.clear();
  timers.advanceBy(1000ms);
  EXPECT_TRUE(clicks.played.empty());
  EXPECT_EQ(ticks.size(), 2u);
}

// The look-ahead hands clicks to the engine before their beat: Stop silences those whose beat
// has not been mixed yet, and only those.
TEST_F(MetronomeTest, StopSilencesTheClicksItHandedAheadOfTheirBeat) {
  QCoro::waitFor(metronome.init());
  metronome.start();  // first beat at start + 50 ms, then every 500 ms
  timers.firePeriodicAt(start + 12100us);
  timers.firePeriodicAt(start + 470ms);  // the second beat, 80 ms ahead
  ASSERT_EQ(clicks.played.size(), 2u);
  timers.advanceTo(start + 500ms);
  metronome.stop();
  EXPECT_EQ(clicks.stopped, std::vector<VoiceHandle>{2}) << "the first beat has sounded";
}

TEST_F(MetronomeTest, TheDelayPicksTheEntryAndLateBeatsTickAtOnce) {
  QCoro::waitFor(metronome.init());
  metronome.start();  // first beat at start + 50 ms, then every 500 ms
  timers.firePeriodicAt(start + 12100us);  // 37.9 ms ahead
  ASSERT_EQ(clicks.played.size(), 1u);
  EXPECT_EQ(clicks.played[0].name, "high_tick_37ms");
  EXPECT_TRUE(ticks.empty());  // its tick waits for the beat
  timers.firePeriodicAt(start + 400ms);  // the next beat is 150 ms ahead: not yet
  EXPECT_EQ(clicks.played.size(), 1u);
  timers.firePeriodicAt(start + 553ms);  // 3 ms late
  ASSERT_EQ(clicks.played.size(), 2u);
  EXPECT_EQ(clicks.played[1].name, "low_tick_0ms");
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0], start + 553ms);
}

TEST_F(MetronomeTest, SettersClampAndTempoChangesAreLogged) {
  metronome.setBpm(20);
  EXPECT_EQ(metronome.bpm(), 30);
  EXPECT_TRUE(logged(": BPM changed to 30"));
  metronome.setBpm(400);
  EXPECT_EQ(metronome.bpm(), 300);
  const std::pair<int, int> beats[] = {{0, 1}, {17, 16}, {7, 7}};
  for (auto [given, stored] : beats) {
    metronome.setBeatsPerBar(given);
    EXPECT_EQ(metronome.beatsPerBar(), stored);
  }
  metronome.setVolume(1.5);
  EXPECT_EQ(metronome.volume(), 1.0);
  metronome.setVolume(-0.2);
  EXPECT_EQ(metronome.volume(), 0.0);
}

TEST_F(MetronomeTest, AfterStopAScheduledClickStillTicksAndDisposeEndsTheTicks) {
  QCoro::waitFor(metronome.init());
  metronome.start();
  timers.firePeriodicAt(start + 20ms);  // the first beat is handed over, its tick pending
  metronome.stop();
  EXPECT_FALSE(metronome.isRunning());
  EXPECT_TRUE(logged(": Metronome stopped"));
  timers.advanceBy(1s);
  EXPECT_EQ(clicks.played.size(), 1u);
  EXPECT_EQ(ticks.size(), 1u);

  metronome.start();
  timers.firePeriodicAt(timers.now() + 20ms);
  metronome.dispose();
  timers.advanceBy(1s);
  EXPECT_EQ(ticks.size(), 1u);  // the stream is closed
  EXPECT_EQ(clicks.released, 202);
  EXPECT_FALSE(metronome.banksLoaded());
  EXPECT_TRUE(metronome.highBank().empty());
}

TEST_F(MetronomeTest, AMissingAssetLeavesTheBanksUnloadedAndStartOnlyRetries) {
  MetronomeService broken(clicks, timers, [](const QString& name) -> QByteArray {
    throw std::runtime_error("Unable to load asset: \"" + name.toStdString() + "\".");
  });
  QCoro::waitFor(broken.init());
  EXPECT_FALSE(broken.banksLoaded());
  EXPECT_TRUE(logged("SEVERE: "));
  EXPECT_TRUE(logged(": Failed to init metronome: Unable to load asset: \"assets/tick_high.wav\"."));
  broken.start();
  EXPECT_FALSE(broken.isRunning());
  EXPECT_TRUE(logged(": Banks not loaded, trying init..."));
}

TEST_F(MetronomeTest, WithoutAnEngineTheBanksAreEmptyButTheBeatsStillTick) {
  clicks.refuse = true;
  QCoro::waitFor(metronome.init());
  EXPECT_TRUE(metronome.banksLoaded());
  EXPECT_TRUE(metronome.highBank().empty());
  EXPECT_TRUE(logged(": Failed to load bank source 0: engine is not running"));
  EXPECT_TRUE(logged(": Failed to load bank source 100: engine is not running"));
  EXPECT_TRUE(logged(": Metronome banks generated successfully. Size: 0"));
  metronome.start();
  timers.advanceBy(1100ms);
  EXPECT_TRUE(clicks.played.empty());
  EXPECT_EQ(ticks.size(), 3u);
}

}  // namespace
}  // namespace ostinel::audio
