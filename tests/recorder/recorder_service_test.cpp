/*
 * Drives RecorderService against a FakeCapture. The tests edit the fake's shared state to make
 * permission, listing, start, stop or level reads fail or slow down. They then read that state
 * back to see the calls and device ids the service passed on. All logging goes to the console, and
 * logLines turns it into level and message pairs, so whole log sequences are compared exactly.
 * Each test builds its own service with createForTests, so every test starts from fresh fake
 * state.
 */
#include "recorder/recorder_service.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include "base/log.h"
#include "recorder/fake_capture.h"
#include "recorder/log_lines.h"

namespace ostinel::recorder {
namespace {

using testing::FakeCapture;
using testing::LogLine;
using testing::logLines;
using namespace std::chrono_literals;

class RecorderServiceTest : public ::testing::Test {
 protected:
  // Logs everything to the console, so the console member sees each line the service writes.
  RecorderServiceTest() {
    log::setRootLevel(log::Level::All);
    log::printToConsole();
  }
  // Undoes the console setup made by the constructor.
  ~RecorderServiceTest() override { log::setListener({}); }

  std::vector<LogLine> lines() const { return logLines(console); }
  void sleep(std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); }

  ostinel::testing::ConsoleCapture console;
  // Declared before service, so it is built first and destroyed last. The FakeCapture keeps a
  // reference to it for as long as it lives.
  FakeCapture::Shared fake;
  std::unique_ptr<RecorderService> service =
      RecorderService::createForTests(std::make_unique<FakeCapture>(fake));
};

// The lines every start logs first, given the fake's default permission and its two default
// devices. They must follow FakeCapture::Shared's defaults.
const std::vector<LogLine> kListing{
    {"INFO", "RecorderService: Listing input devices..."},
    {"INFO", "RecorderService: Permission granted: true"},
    {"INFO", "RecorderService: Found 2 devices via plugin."},
    {"INFO", " - Device: mic-1 (USB Mic)"},
    {"INFO", " - Device: mic-2 (Line In)"},
};

// a is taken by value, so kListing stays unchanged. For example, 5 listing lines plus 1 give 6.
std::vector<LogLine> concat(std::vector<LogLine> a, const std::vector<LogLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(RecorderServiceTest, StartLogsEveryStepAndFallsBackToTheDefaultInput) {
  struct Case {
    const char* name;
    std::optional<InputDevice> device;
    std::optional<QString> startedWith;
    std::vector<LogLine> after;  // the lines after the listing and the path
  };
  const std::vector<Case> cases{
      {"no device", std::nullopt, std::nullopt,
       {{"INFO", "RecorderService: Requested device: null (null)"},
        {"INFO", "RecorderService: Available devices: mic-1:USB Mic, mic-2:Line In"},
        {"INFO", "RecorderService: No specific device selected. Using SYSTEM DEFAULT."},
        {"INFO", "Recording started to: /takes/rec_1.wav with device: DEFAULT"}}},
      // Only the id counts: the caller's label may be stale.
      {"listed device", InputDevice{"mic-2", "Old name"}, QString("mic-2"),
       {{"INFO", "RecorderService: Requested device: mic-2 (Old name)"},
        {"INFO", "RecorderService: Available devices: mic-1:USB Mic, mic-2:Line In"},
        {"INFO", "Recording started to: /takes/rec_1.wav with device: Old name"}}},
      {"unplugged device", InputDevice{"gone-3", "Headset"}, std::nullopt,
       {{"INFO", "RecorderService: Requested device: gone-3 (Headset)"},
        {"INFO", "RecorderService: Available devices: mic-1:USB Mic, mic-2:Line In"},
        {"WARNING", "RecorderService: Requested device gone-3 NOT found in available list."},
        {"INFO", "RecorderService: No specific device selected. Using SYSTEM DEFAULT."},
        {"INFO", "Recording started to: /takes/rec_1.wav with device: DEFAULT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear();
    // Cleared so each case records exactly its own start.
    fake.startedDevices.clear();
    EXPECT_TRUE(QCoro::waitFor(service->start("/takes/rec_1.wav", c.device)));
    // Exactly one start per case, with the device id or nullopt for the system default. The
    // unplugged id is never passed on.
    EXPECT_EQ(fake.startedDevices, std::vector<std::optional<QString>>{c.startedWith});
    auto expected = concat(kListing, {{"INFO", "RecorderService: Start requested. Path: /takes/rec_1.wav"}});
    // Line for line: the listing, the path line, then the case's own lines.
    EXPECT_EQ(lines(), concat(expected, c.after));
    // Ends the take so the next case can start a new one.
    QCoro::waitFor(service->stop());
  }
}

TEST_F(RecorderServiceTest, FailuresAreLoggedAndAnsweredWithNeutralResults) {
  fake.permission = false;
  // Without permission, start fails before the listing. The warning is the only line, and the fake
  // is never asked to start.
  EXPECT_FALSE(QCoro::waitFor(service->start("/takes/a.wav", std::nullopt)));
  EXPECT_EQ(lines(), (std::vector<LogLine>{{"WARNING", "Permission denied for recording"}}));
  EXPECT_TRUE(fake.startedDevices.empty());
  // init with permission still refused logs that it asks again.
  QCoro::waitFor(service->init());
  EXPECT_TRUE(testing::hasLine(lines(), {"WARNING", "Recording permission NOT granted yet. Requesting..."}));

  fake.permission = true;
  console.clear();
  QCoro::waitFor(service->init());
  EXPECT_EQ(lines(), (std::vector<LogLine>{{"INFO", "Recording permission granted"}}));

  fake.failListing = "Bad state: plugin gone";
  console.clear();
  // A failed listing answers an empty list. The SEVERE line follows the usual first two lines.
  EXPECT_TRUE(QCoro::waitFor(service->listInputDevices()).empty());
  EXPECT_EQ(lines(), (std::vector<LogLine>{{"INFO", "RecorderService: Listing input devices..."},
                                           {"INFO", "RecorderService: Permission granted: true"},
                                           {"SEVERE", "Error listing input devices: Bad state: plugin gone"}}));
  fake.failListing.clear();

  fake.failStart = "input busy";
  console.clear();
  EXPECT_FALSE(QCoro::waitFor(service->start("/takes/b.wav", std::nullopt)));
  // Only the last line is compared. The lines before it are those of any start.
  EXPECT_EQ(lines().back(), (LogLine{"SEVERE", "Failed to start recording: input busy"}));
  fake.failStart.clear();

  console.clear();
  EXPECT_EQ(QCoro::waitFor(service->stop()), std::nullopt);  // nothing was running
  EXPECT_EQ(lines(), (std::vector<LogLine>{{"INFO", "Recording stopped: null"}}));

  ASSERT_TRUE(QCoro::waitFor(service->start("/takes/c.wav", std::nullopt)));
  EXPECT_EQ(QCoro::waitFor(service->stop()), QString("/takes/c.wav"));
  EXPECT_EQ(lines().back(), (LogLine{"INFO", "Recording stopped: /takes/c.wav"}));

  ASSERT_TRUE(QCoro::waitFor(service->start("/takes/d.wav", std::nullopt)));
  fake.failStop = "device vanished";
  // A failing stop answers no path, not the one started, and logs the reason.
  EXPECT_EQ(QCoro::waitFor(service->stop()), std::nullopt);
  EXPECT_EQ(lines().back(), (LogLine{"SEVERE", "Failed to stop recording: device vanished"}));
}

TEST_F(RecorderServiceTest, CallsReachTheFacilityOneAtATimeInTheOrderMade) {
  // Each fake call waits 15 ms between its begin and end marks, so calls that overlapped would
  // show interleaved names.
  fake.delay = 15ms;
  std::vector<double> readings;
  // Listening turns on level polling, whose calls then mix with the test's own.
  QObject::connect(service.get(), &Recorder::amplitude, [&](double dbfs) { readings.push_back(dbfs); });
  // start and isRecording are queued without awaiting. stop and the last isRecording follow 400 ms
  // later.
  auto started = service->start("/takes/e.wav", std::nullopt);
  auto recording = service->isRecording();
  sleep(400ms);  // level polls queue up behind and between the calls
  auto stopped = service->stop();
  auto after = service->isRecording();
  EXPECT_TRUE(QCoro::waitFor(std::move(started)));
  EXPECT_EQ(QCoro::waitFor(std::move(stopped)), QString("/takes/e.wav"));
  EXPECT_FALSE(QCoro::waitFor(std::move(after)));
  (void)QCoro::waitFor(std::move(recording));

  // Never a call begun while another runs: every name is followed by its own end.
  ASSERT_EQ(fake.calls.size() % 2, 0u);
  // Each even index must hold a name and the next its own end mark, for example "list" then
  // "/list".
  for (std::size_t i = 0; i < fake.calls.size(); i += 2) {
    EXPECT_EQ("/" + fake.calls[i], fake.calls[i + 1]) << "call " << i;
  }
  // The service's calls in the order made: permission, listing, start ... stop.
  const auto position = [&](const std::string& name) {
    // The index of the first occurrence. A missing name gives calls.size().
    return std::find(fake.calls.begin(), fake.calls.end(), name) - fake.calls.begin();
  };
  EXPECT_LT(position("list"), position("start"));
  EXPECT_LT(position("start"), position("stop"));
  // Second to last, because the very last entry is "/isRecording".
  EXPECT_EQ(fake.calls[fake.calls.size() - 2], "isRecording");  // the last call made
  EXPECT_FALSE(readings.empty());
}

TEST_F(RecorderServiceTest, LevelsArriveEvery100MsDuringATakeOnlyAndOnlyWhenSomeoneListens) {
  ASSERT_TRUE(QCoro::waitFor(service->start("/takes/f.wav", std::nullopt)));
  sleep(350ms);
  const auto asked = [&](const std::string& name) {
    return std::count(fake.calls.begin(), fake.calls.end(), name);
  };
  EXPECT_EQ(asked("amplitude"), 0) << "nobody listens, so nothing is read";
  EXPECT_EQ(asked("isRecording"), 0);

  std::vector<double> readings;
  // From here on someone listens, so polling starts.
  const auto connection = QObject::connect(service.get(), &Recorder::amplitude, [&](double dbfs) { readings.push_back(dbfs); });
  sleep(1000ms);
  // 1000 ms at one reading per 100 ms, with slack: 6 to 11 readings.
  EXPECT_GE(readings.size(), 6u);
  EXPECT_LE(readings.size(), 11u);
  // The fake's default level arrives unchanged.
  EXPECT_EQ(readings.front(), -12.5);

  QCoro::waitFor(service->stop());
  const std::size_t atStop = readings.size();
  sleep(350ms);
  EXPECT_EQ(readings.size(), atStop) << "no reading after the take";

  ASSERT_TRUE(QCoro::waitFor(service->start("/takes/g.wav", std::nullopt)));
  sleep(350ms);
  EXPECT_GT(readings.size(), atStop) << "the next take polls again";

  // A level that cannot be read: no reading, one line, and the polling goes on.
  fake.failLevel = "meter gone";
  // Cleared so the count below covers only the failing stretch.
  console.clear();
  // Several polls fail in 350 ms, yet exactly one SEVERE line may be logged.
  sleep(350ms);
  const std::size_t beforeRecovery = readings.size();
  fake.failLevel.clear();
  sleep(250ms);
  // Readings resume within 250 ms once the level can be read again.
  EXPECT_GT(readings.size(), beforeRecovery);
  const auto logged = lines();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), LogLine{"SEVERE", "Error reading the input level: meter gone"}), 1);
  QCoro::waitFor(service->stop());
  QObject::disconnect(connection);
}

// A take the facility stopped by itself (a full disk) once went unnoticed: the screen kept
// showing the take. The service says so, once, and stop() still collects the file.
TEST_F(RecorderServiceTest, ATakeThatStopsByItselfIsReportedOnceWithItsReason) {
  // Collects each interrupted signal as its disk-full flag and its reason.
  std::vector<std::pair<bool, QString>> interruptions;
  const auto connection =
      QObject::connect(service.get(), &Recorder::interrupted,
                       [&](bool diskFull, const QString& why) { interruptions.emplace_back(diskFull, why); });
  ASSERT_TRUE(QCoro::waitFor(service->start("/takes/h.wav", std::nullopt)));
  sleep(250ms);
  // No report while the fake still records.
  EXPECT_TRUE(interruptions.empty());
  // Makes the fake look like a take that ended by itself: not recording, with a disk-full fault
  // set.
  fake.recording = false;
  fake.fault = CaptureFault{true, "No space left on device"};
  sleep(350ms);
  // Exactly one report over 350 ms of polling, carrying the fault's flag and text.
  EXPECT_EQ(interruptions, (std::vector<std::pair<bool, QString>>{{true, "No space left on device"}}));
  // stop still answers the take's path after the interruption.
  EXPECT_EQ(QCoro::waitFor(service->stop()), QString("/takes/h.wav"));
  const auto logged = lines();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      LogLine{"SEVERE", "Recording interrupted: No space left on device"}),
            logged.end());
  QObject::disconnect(connection);
}

// The fake that callers of the recorder test with stays a complete stand-in.

}  // namespace
}  // namespace ostinel::recorder
