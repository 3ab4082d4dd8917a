/*
 * Tests the metronome service against fake timers and a fake click engine, so time moves only when
 * a test advances it and every grid, setting change, stop and release handed to the engine is
 * recorded. Each MetronomeTest builds the timers, then the clicks that read the timers' clock,
 * then the service over both; this member order matters because the later members keep references
 * to the earlier ones. Ticks are stamped with the fake time and read back relative to `start`.
 * Most tests call init before start, since start without loaded banks only retries init.
 */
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
  // Each pass fires the earliest due event, a single shot before the periodic one on a tie; `until
  // + 1us` means nothing is due. With a 10 ms period due at 10.010 s, advanceTo(10.025 s) fires at
  // 10.010 and 10.020 s, stops at 10.030 s, and leaves now_ at 10.025 s. Callbacks may add shots,
  // so the queue is read again on every pass.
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
        // The next periodic time moves before the callback runs, so a callback that calls
        // startPeriodic sets the schedule that counts.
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

  // Public so the fixture can copy it into `start`; at 10 s the clicks' clock reads frame 441000.
  microseconds now_{10s};

 private:
  std::function<void()> periodic_;
  std::chrono::milliseconds period_{0};
  microseconds nextPeriodic_{0};
  std::multimap<microseconds, std::function<void()>> shots_;
};

// Decodes the entries like the engine would and remembers the grids, changes and stops it
// was given. Its output clock runs with the timers' time.
class FakeClicks final : public ClickEngine {
 public:
  explicit FakeClicks(const FakeTimers& timers) : timers_(timers) {}
  struct Started {
    ClickGrid grid;
    std::string accent;
    std::string normal;
  };
  bool present() const override { return true; }
  // Microseconds to frames at 44100 Hz, truncated: 50 ms is 2205 frames and 500 ms, one beat at
  // 120 BPM, is 22050.
  std::int64_t nextFrame() const override { return timers_.now().count() * 44100 / 1'000'000; }
  std::int64_t queuedFrames() const override { return 0; }
  SoundRef loadMemory(std::span<const std::uint8_t> bytes, const std::string& name) override {
    // With `refuse` set every bank source fails to load; the service logs each one and ends with
    // empty banks.
    if (refuse) throw std::runtime_error("engine is not running");
    return decodeMemory(bytes, name, 44100);
  }
  void release(const SoundRef&) override { ++released; }
  void startClicks(const ClickGrid& grid, const SoundRef& accent, const SoundRef& normal) override {
    // With `failStart` set the service logs a play error, and the beat light keeps ticking on its
    // own schedule.
    if (failStart) throw std::runtime_error("every voice is in use");
    started.push_back({grid, accent->name(), normal->name()});
  }
  void changeClicks(const ClickSettings& settings) override { changes.push_back(settings); }
  void stopClicks() override { ++stops; }

  bool refuse = false;
  bool failStart = false;
  std::vector<Started> started;
  std::vector<ClickSettings> changes;
  int stops = 0;
  int released = 0;

 private:
  const FakeTimers& timers_;
};

class MetronomeTest : public ::testing::Test {
 protected:
  // Every log level goes to the console so `logged` can search the captured lines.
  MetronomeTest() {
    log::setRootLevel(log::Level::All);
    log::printToConsole();
    // Each tick is stamped with the fake time at which it fires.
    QObject::connect(&metronome, &Metronome::onTick, [this] { ticks.push_back(timers.now()); });
  }
  ~MetronomeTest() override { log::setListener({}); }

  std::vector<microseconds> tickTimes() const {
    std::vector<microseconds> out;
    for (const microseconds t : ticks) out.push_back(t - start);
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
  // Declared after `timers`, so the initial time is already set when it is read.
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
  // A 37 ms delay adds floor(37 × 44.1) = 1631 frames of silence before the click.
  EXPECT_EQ(metronome.highBank()[37]->frames(), click + 1631);  // floor(37 × 44.1)
  EXPECT_TRUE(logged("INFO: "));
  EXPECT_TRUE(logged(": Generating metronome delay banks..."));
  EXPECT_TRUE(logged(": Metronome banks generated successfully. Size: 101"));
  // A second init with banks loaded must leave the 101 entries as they are.
  QCoro::waitFor(metronome.init());  // loaded: nothing is built twice
  EXPECT_EQ(metronome.highBank().size(), 101u);
}

TEST(MetronomeBank, EntriesCarryTheSilenceAndDropLaterChunks) {
  auto wav = testing::wav16({1000, -1000, 2000, -2000}, 44100, 2);
  // A LIST chunk before the data and one after it.
  const std::vector<std::uint8_t> list{'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  // Offset 36 is where the data chunk header starts, so the LIST moves it to 48; the RIFF size at
  // offset 4 is written to include the LIST appended after the data.
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  dsp::le::putU32(&wav[4], static_cast<std::uint32_t>(wav.size() - 8 + list.size()));
  wav.insert(wav.end(), list.begin(), list.end());

  const auto layout = findClickLayout(wav);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->dataHeader, 48u);
  const auto entry = bankEntry(wav, *layout, 100);
  // 100 ms is 4410 frames × 2 channels × 2 bytes = 17640 bytes of silence, then the 8 data bytes;
  // 56 is the 48-byte header plus the 8-byte data chunk header, and the trailing LIST is not
  // copied.
  ASSERT_EQ(entry.size(), 56u + 17640u + 8u);
  EXPECT_EQ(dsp::le::u32(entry, 4), entry.size() - 8);
  EXPECT_EQ(dsp::le::u32(entry, 52), 17640u + 8u);
  EXPECT_TRUE(std::all_of(entry.begin() + 56, entry.begin() + 56 + 17640, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(entry.end() - 8, entry.end(), wav.begin() + 56));
  // With no delay only the header and the 8 click bytes remain.
  EXPECT_EQ(bankEntry(wav, *layout, 0).size(), 64u);

  // Cut at 48 there is no data chunk header left, so no layout is found; cut at 30 the reader runs
  // past the end and throws.
  const std::vector<std::uint8_t> noData(wav.begin(), wav.begin() + 48);
  EXPECT_EQ(findClickLayout(noData), std::nullopt);
  const std::vector<std::uint8_t> tooShort(wav.begin(), wav.begin() + 30);
  EXPECT_THROW(findClickLayout(tooShort), std::out_of_range);
}

// The engine gets the grid once: beat 0 50 ms after start, the tempo, the bar, the volume and
// entry 0 of each bank; the beat light follows the same grid.
TEST_F(MetronomeTest, StartHandsTheEngineTheGridAndTicksFollowIt) {
  QCoro::waitFor(metronome.init());
  metronome.start();
  EXPECT_TRUE(metronome.isRunning());
  EXPECT_TRUE(logged(": Metronome started"));
  ASSERT_EQ(clicks.started.size(), 1u);
  const FakeClicks::Started& run = clicks.started[0];
  EXPECT_EQ(run.grid.beatZeroFrame, clicks.nextFrame() + 2205);
  EXPECT_EQ(run.grid.beats, std::nullopt);
  EXPECT_EQ(run.grid.settings.bpm, 120);
  EXPECT_EQ(run.grid.settings.beatsPerBar, 4);
  EXPECT_EQ(run.grid.settings.volume, 0.6);
  EXPECT_TRUE(run.grid.settings.audible);
  EXPECT_EQ(run.accent, "high_tick_0ms");
  EXPECT_EQ(run.normal, "low_tick_0ms");
  timers.advanceBy(2100ms);
  // At 120 BPM beats fall every 500 ms from the 50 ms beat zero, so five fit in 2100 ms.
  EXPECT_EQ(tickTimes(), (std::vector<microseconds>{50ms, 550ms, 1050ms, 1550ms, 2050ms}));
  EXPECT_EQ(clicks.started.size(), 1u) << "no click is handed over beat by beat";
}

// startAt: beats before the first audible frame are not announced (a grid anchored to the
// song's start), a count-in announces its beats only, and a tempo change keeps the beats
// not yet mixed on the grid re-anchored at the first of them, as the engine does.
TEST_F(MetronomeTest, TicksFollowTheGridsAudibleBeatsCountInAndTempoChanges) {
  QCoro::waitFor(metronome.init());
  const std::int64_t now = clicks.nextFrame();
  // Beat zero lies 10 beats back, so beat 10 falls at +100 ms; audibility starts one frame later,
  // making beats 11 and 12, at 600 and 1100 ms, the first announced.
  metronome.startAt(now - 10 * 22050 + 4410, std::nullopt, now + 4410 + 1);  // beat 10 at +100 ms: silent
  EXPECT_EQ(clicks.started.back().grid.audibleFrom, now + 4411);
  timers.advanceBy(1200ms);
  EXPECT_EQ(tickTimes(), (std::vector<microseconds>{600ms, 1100ms}));
  metronome.stop();
  EXPECT_EQ(clicks.stops, 1);
  EXPECT_TRUE(logged(": Metronome stopped"));
  timers.advanceBy(200ms);

  ticks.clear();
  start = timers.now();
  // A three-beat count-in from +100 ms ticks at 100, 600 and 1100 ms and then stops.
  metronome.startAt(clicks.nextFrame() + 4410, 3);
  EXPECT_EQ(clicks.started.back().grid.beats, 3);
  timers.advanceBy(5s);
  EXPECT_EQ(tickTimes(), (std::vector<microseconds>{100ms, 600ms, 1100ms}));
  metronome.stop();

  ticks.clear();
  start = timers.now();
  metronome.startAt(clicks.nextFrame() + 2205);  // beats at 50, 550, 1050 ms at 120 BPM
  timers.advanceBy(700ms);                       // beats 0 and 1 mixed, beat 2 not yet
  // At 700 ms beat 2 (1050 ms) is not yet mixed, so the grid is re-anchored there and later beats
  // follow every 1000 ms: 2050, 3050.
  metronome.setBpm(60);
  ASSERT_EQ(clicks.changes.size(), 1u);
  EXPECT_EQ(clicks.changes[0].bpm, 60);
  timers.advanceBy(3s);
  EXPECT_EQ(tickTimes(), (std::vector<microseconds>{50ms, 550ms, 1050ms, 2050ms, 3050ms}));
}

TEST_F(MetronomeTest, ChangesWhileRunningReachTheEngineAndVisualOnlyKeepsTheTicks) {
  QCoro::waitFor(metronome.init());
  metronome.setBeatsPerBar(1);
  metronome.setVisualOnly(true);
  // Settings changed while stopped go into the next grid, not to the engine.
  EXPECT_TRUE(clicks.changes.empty()) << "nothing runs yet";
  metronome.start();
  EXPECT_EQ(clicks.started[0].grid.settings.beatsPerBar, 1);
  EXPECT_FALSE(clicks.started[0].grid.settings.audible);
  timers.advanceBy(1100ms);
  // Ticks at 50, 550 and 1050 ms.
  EXPECT_EQ(ticks.size(), 3u);

  metronome.setVisualOnly(false);
  metronome.setVolume(0.3);
  metronome.setBeatsPerBar(3);
  // One change per setter call while running.
  ASSERT_EQ(clicks.changes.size(), 3u);
  const ClickSettings& last = clicks.changes.back();
  EXPECT_TRUE(last.audible);
  EXPECT_EQ(last.volume, 0.3);
  EXPECT_EQ(last.beatsPerBar, 3);
}

TEST_F(MetronomeTest, SettersClampAndTempoChangesAreLogged) {
  // BPM is held to 30..300, beats per bar to 1..16, volume to 0..1.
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

TEST_F(MetronomeTest, AfterStopAScheduledTickStillArrivesAndDisposeEndsTheTicks) {
  QCoro::waitFor(metronome.init());
  metronome.start();
  // One scheduler run queues the 50 ms beat's tick as a single shot; stop does not cancel it, so
  // it still arrives.
  timers.firePeriodicAt(start + 20ms);  // the first beat's tick is pending
  metronome.stop();
  EXPECT_FALSE(metronome.isRunning());
  timers.advanceBy(1s);
  EXPECT_EQ(ticks.size(), 1u);

  metronome.start();
  timers.firePeriodicAt(timers.now() + 20ms);
  metronome.dispose();
  timers.advanceBy(1s);
  EXPECT_EQ(ticks.size(), 1u);  // the stream is closed
  EXPECT_EQ(clicks.stops, 2);
  // Two banks of 101 entries, each released once.
  EXPECT_EQ(clicks.released, 202);
  EXPECT_FALSE(metronome.banksLoaded());
  EXPECT_TRUE(metronome.highBank().empty());
}

TEST_F(MetronomeTest, AMissingAssetLeavesTheBanksUnloadedAndStartOnlyRetries) {
  // The loader throws for every asset; the log names the first one asked for.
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
  EXPECT_TRUE(clicks.started.empty());
  // No grid reaches the engine, yet the beats tick at 50, 550 and 1050 ms.
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(MetronomeTest, AGridTheEngineRefusesIsLoggedAndTheBeatsStillTick) {
  QCoro::waitFor(metronome.init());
  clicks.failStart = true;
  metronome.start();
  EXPECT_TRUE(logged("WARNING: "));
  EXPECT_TRUE(logged(": Play error: every voice is in use"));
  timers.advanceBy(1100ms);
  EXPECT_EQ(ticks.size(), 3u);
}

}  // namespace
}  // namespace ostinel::audio
