// The capture facility and the recorder service on the private test audio server: what the
// default input hears is what is played into the null sink.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

#include "base/log.h"
#include "base/microphone_permission.h"
#include "recorder/log_lines.h"
#include "recorder/server_capture.h"
#include "recorder/recorder_service.h"
#include "recorder/test_audio.h"
#include "recorder/wav_file.h"

namespace ostinel::recorder {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Every test plays this tone, and expectTone accepts a measured frequency within 2 Hz of it.
constexpr double kToneHz = 1000.0;
// The service's level readings are compared with this peak, 20·log10(0.5) ≈ -6.02 dBFS.
constexpr double kToneAmplitude = 0.5;  // -6.02 dBFS peak

class CaptureAudioTest : public ::testing::Test {
 protected:
  // Every test of the fixture is skipped without the test audio server. Otherwise all log levels
  // go to the console, where the console member collects them for logLines.
  void SetUp() override {
    if (!testAudioAvailable()) GTEST_SKIP() << "needs the test audio server (OSTINEL_TEST_AUDIO)";
    log::setRootLevel(log::Level::All);
    log::printToConsole();
  }
  // Undoes the process-wide changes a test may make, the log listener and the permission override,
  // so a denial cannot reach the next test.
  void TearDown() override {
    log::setListener({});
    setMicrophonePermissionForTests(std::nullopt);
  }
  // QCoro::waitFor keeps the Qt event loop running, so timers, level signals and stream chunks are
  // delivered during the wait.
  void sleep(std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); }
  QString tone(double seconds) { return writeTone(dir.path(), kToneHz, kToneAmplitude, seconds); }

  // The tone in the middle of a recorded channel: its frequency and its level.
  static void expectTone(const std::vector<std::int16_t>& samples, std::size_t channels, std::size_t channel,
                         std::size_t first, std::size_t count) {
    // Takes one channel out of interleaved frames: frame i of channel c is samples[i*channels +
    // c]. For stereo channel 1 that is indices 1, 3, 5 and so on.
    std::vector<std::int16_t> one(samples.size() / channels);
    for (std::size_t i = 0; i < one.size(); ++i) one[i] = samples[i * channels + channel];
    // Both measurements use the mono copy and the window given by first and count, which callers
    // set inside the take, away from its ends.
    EXPECT_NEAR(zeroCrossingHz(one, 1, first, count), kToneHz, 2.0);
    const double rmsDb = 20 * std::log10(rmsOf(one, 1, first, count));
    // A sine's RMS is its peak over √2, here 0.5/√2 ≈ 0.354, about -9.03 dBFS. The measured level
    // must lie within 1 dB of that.
    EXPECT_NEAR(rmsDb, 20 * std::log10(kToneAmplitude / std::sqrt(2.0)), 1.0);
  }

  // Holds the console output for logLines. clear() limits later checks to one step's lines.
  ostinel::testing::ConsoleCapture console;
  QTemporaryDir dir;
};

TEST_F(CaptureAudioTest, ATakeOfAToneIsACanonicalStereoFileAndItsLevelArrivesEvery100Ms) {
  RecorderService& service = RecorderService::instance();
  TonePlayback playback(tone(3.0));
  // Lets the tone reach the input before the take starts, so the middle of the file holds tone.
  sleep(300ms);

  std::vector<std::pair<qint64, double>> readings;
  QElapsedTimer clock;
  clock.start();
  // Connected before start and stamped by the same clock as startedAt and stoppedAt, so each
  // reading can be placed inside or outside the take.
  const auto connection = QObject::connect(&service, &Recorder::amplitude, [&](double dbfs) {
    readings.emplace_back(clock.elapsed(), dbfs);
  });
  const QString path = dir.filePath("rec_1.wav");
  ASSERT_TRUE(QCoro::waitFor(service.start(path, std::nullopt)));
  EXPECT_TRUE(QFileInfo::exists(path)) << "the file exists once start has answered";
  const qint64 startedAt = clock.elapsed();
  sleep(1000ms);
  const qint64 stopCalledAt = clock.elapsed();
  EXPECT_EQ(QCoro::waitFor(service.stop()), path);
  const qint64 stoppedAt = clock.elapsed();
  // Counted right after stop answered. The 300 ms that follow must add no reading.
  const std::size_t readingsAtStop = readings.size();
  sleep(300ms);
  QObject::disconnect(connection);

  const auto lines = logLines(console);
  EXPECT_TRUE(hasLine(lines, {"INFO", "RecorderService: Requested device: null (null)"}));
  EXPECT_TRUE(hasLine(lines, {"INFO", "RecorderService: No specific device selected. Using SYSTEM DEFAULT."}));
  EXPECT_TRUE(hasLine(lines, {"INFO", "Recording started to: " + path.toStdString() + " with device: DEFAULT"}));
  EXPECT_TRUE(hasLine(lines, {"INFO", "Recording stopped: " + path.toStdString()}));

  // Readings: about every 100 ms, only between start and stop, at the tone's peak level.
  EXPECT_EQ(readings.size(), readingsAtStop) << "a reading arrived after the take";
  // One second at about one reading per 100 ms, with slack: 6 to 12 readings.
  EXPECT_GE(readings.size(), 6u);
  EXPECT_LE(readings.size(), 12u);
  std::vector<qint64> intervals;
  for (std::size_t i = 1; i < readings.size(); ++i) intervals.push_back(readings[i].first - readings[i - 1].first);
  std::sort(intervals.begin(), intervals.end());
  ASSERT_FALSE(intervals.empty());
  // The median of the sorted gaps must lie between 75 and 125 ms. With 9 gaps that is index 4, so
  // one late tick cannot move it.
  EXPECT_NEAR(static_cast<double>(intervals[intervals.size() / 2]), 100, 25) << "the median interval";
  EXPECT_GE(readings.front().first, startedAt);
  EXPECT_LE(readings.back().first, stoppedAt);
  std::vector<double> levels;
  for (const auto& reading : readings) levels.push_back(reading.second);
  std::sort(levels.begin(), levels.end());
  // The median, not the mean, so one outlying reading does not shift the expected -6.02 dBFS.
  EXPECT_NEAR(levels[levels.size() / 2], 20 * std::log10(kToneAmplitude), 1.0) << "the median level";

  const auto wav = readWav(path);
  ASSERT_TRUE(wav);
  // dataSize comes from the file itself, so this comparison fixes only the format fields. The
  // sizes are checked next.
  EXPECT_EQ(wav->header, (dsp::detail::WavHeader{1, 2, 44100, 16, 44, wav->header.dataSize}));
  // The RIFF size counts everything after its own 8-byte header field: the 36 further header bytes
  // plus the data.
  EXPECT_EQ(wav->riffSize(), wav->header.dataSize + 36);
  // Nothing trails the data and nothing is missing: the 44-byte header plus dataSize bytes.
  EXPECT_EQ(wav->bytes.size(), 44u + wav->header.dataSize);
  EXPECT_NEAR(static_cast<double>(wav->frames()) / 44100, 1.0, 0.25);
  // Nothing lost at either end: the take lasts as long as the time between start and stop.
  EXPECT_NEAR(static_cast<double>(wav->frames()) / 44100, static_cast<double>(stopCalledAt - startedAt) / 1000.0, 0.08);
  // With over 30000 frames, the middle half checked below holds over 15000 samples, about a third
  // of a second.
  ASSERT_GT(wav->frames(), 30000u);
  for (std::size_t channel : {0u, 1u}) {
    SCOPED_TRACE(channel);
    // From a quarter of the way in, for half the frames, on both channels.
    expectTone(wav->samples, 2, channel, wav->frames() / 4, wav->frames() / 2);
  }
}

TEST_F(CaptureAudioTest, DevicesPermissionAndFoldersDecideWhetherATakeStarts) {
  RecorderService& service = RecorderService::instance();
  const auto devices = QCoro::waitFor(service.listInputDevices());
  const auto loopback = std::find_if(devices.begin(), devices.end(),
                                     [](const InputDevice& d) { return d.id == "ostinel_loopback"; });
  // The listed case below needs the loopback input as the listing returns it.
  ASSERT_NE(loopback, devices.end()) << "the test server's input is listed by its id";

  struct Case {
    const char* name;
    std::optional<InputDevice> device;
    std::string usedLabel;
  };
  // The listed case records from the loopback and logs its label. The unplugged id is not in the
  // listing, so the service falls back to the default input and logs DEFAULT.
  for (const Case& c : {Case{"listed", *loopback, loopback->label.toStdString()},
                        Case{"unplugged", InputDevice{"ostinel_gone", "Old headset"}, "DEFAULT"}}) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the checks see only this case's lines.
    console.clear();
    const QString path = dir.filePath(QString("rec_%1.wav").arg(c.name));
    EXPECT_TRUE(QCoro::waitFor(service.start(path, c.device)));
    sleep(200ms);
    EXPECT_EQ(QCoro::waitFor(service.stop()), path);
    const auto lines = logLines(console);
    EXPECT_TRUE(hasLine(lines, {"INFO", "Recording started to: " + path.toStdString() + " with device: " + c.usedLabel}));
    // The not-found warning must appear in the fallback case and be absent for the listed device.
    EXPECT_EQ(hasLine(lines, {"WARNING", "RecorderService: Requested device ostinel_gone NOT found in available list."}),
              c.usedLabel == "DEFAULT");
    EXPECT_TRUE(readWav(path));
  }

  // A folder that does not exist: no take, the reason logged, nothing created.
  console.clear();
  const QString nowhere = dir.filePath("missing/rec_2.wav");
  EXPECT_FALSE(QCoro::waitFor(service.start(nowhere, std::nullopt)));
  // Only the last line is checked: the failure line.
  const auto failed = logLines(console).back();
  EXPECT_EQ(failed.level, "SEVERE");
  // The prefix fixes the path. Whatever follows it is not compared.
  EXPECT_TRUE(failed.message.starts_with("Failed to start recording: Cannot create " + nowhere.toStdString() + ": "))
      << failed.message;
  // The service must not create the missing folder.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
  EXPECT_FALSE(QCoro::waitFor(service.isRecording()));

  console.clear();
  // Overrides the permission answer. TearDown clears the override again.
  setMicrophonePermissionForTests(PermissionStatus::denied);
  EXPECT_FALSE(QCoro::waitFor(service.start(dir.filePath("rec_3.wav"), std::nullopt)));
  // The denial must be the only line logged.
  EXPECT_EQ(logLines(console), (std::vector<LogLine>{{"WARNING", "Permission denied for recording"}}));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("rec_3.wav")));
}

TEST_F(CaptureAudioTest, TheRawStreamDeliversMono16BitChunksOfTheInput) {
  ServerCapture capture;  // the tuner's own instance, beside the service's
  ASSERT_TRUE(QCoro::waitFor(capture.hasPermission(true)));
  TonePlayback playback(tone(3.0));
  sleep(300ms);

  PcmStream* stream = QCoro::waitFor(capture.startStream(StreamConfig{}));
  ASSERT_NE(stream, nullptr);
  QByteArray received;
  int chunks = 0;
  bool oddChunk = false;
  // Each chunk is counted and appended. An odd-sized chunk would split a 16-bit sample.
  QObject::connect(stream, &PcmStream::chunk, [&](const QByteArray& bytes) {
    ++chunks;
    oddChunk |= bytes.size() % 2 != 0;
    received += bytes;
  });
  EXPECT_TRUE(QCoro::waitFor(capture.isRecording()));
  sleep(800ms);
  // A raw stream writes no file, so stop answers no path.
  EXPECT_EQ(QCoro::waitFor(capture.stop()), std::nullopt);
  EXPECT_FALSE(QCoro::waitFor(capture.isRecording()));
  const int chunksAtStop = chunks;
  sleep(200ms);
  EXPECT_EQ(chunks, chunksAtStop) << "no chunk after the stop";

  // More than 4 chunks means the data came in pieces during the stream.
  EXPECT_GT(chunks, 4);
  EXPECT_FALSE(oddChunk);
  // 0.8 s of mono 16-bit samples (a stereo stream would bring twice as many bytes).
  EXPECT_NEAR(static_cast<double>(received.size()) / 88200.0, 0.8, 0.25);
  // Two bytes per sample: 0.8 s is about 70560 bytes, or 35280 samples.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(received.size() / 2));
  std::memcpy(samples.data(), received.constData(), samples.size() * 2);
  expectTone(samples, 1, 0, samples.size() / 4, samples.size() / 2);
}

// ---- crash safety, with a take in a child process ----

class TakeProcess {
 public:
  // Starts the helper at once. Merged channels put all its output into one readable stream.
  explicit TakeProcess(QStringList args) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(OSTINEL_TAKE_HELPER, args);
  }
  // Kills and reaps the helper, so it never outlives a test, even one ended early by a failed
  // ASSERT.
  ~TakeProcess() {
    process_.kill();
    process_.waitForFinished();
  }
  // Reads in 50 ms slices until the text appears or ms milliseconds pass. output_ keeps everything
  // read, so output() still shows earlier lines.
  bool waitForLine(const QString& text, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!output_.contains(text) && timer.elapsed() < ms) {
      process_.waitForReadyRead(50);
      output_ += QString::fromUtf8(process_.readAll());
    }
    return output_.contains(text);
  }
  QString output() {
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QString output_;
};

TEST_F(CaptureAudioTest, AKilledTakeLeavesAValidFileWithAllButItsLastSecond) {
  TonePlayback playback(tone(6.0));
  const QString path = dir.filePath("rec_killed.wav");
  // "run" makes the helper start a take at path and keep running until it is killed.
  TakeProcess take({"run", path});
  ASSERT_TRUE(take.waitForLine("Recording started to: ", 15000)) << take.output().toStdString();
  QElapsedTimer running;
  running.start();
  sleep(2500ms);
  // Timed from when the start line was seen. A 2.5 s run requires at least 1.5 s, or 66150 frames.
  const double secondsRun = static_cast<double>(running.elapsed()) / 1000.0;
  ::kill(static_cast<pid_t>(take.process().processId()), SIGKILL);
  take.process().waitForFinished();

  const auto wav = readWav(path);
  ASSERT_TRUE(wav) << "the header is valid after the kill";
  EXPECT_EQ(wav->header, (dsp::detail::WavHeader{1, 2, 44100, 16, 44, wav->header.dataSize}));
  // The file may hold bytes past what the header counts, but the header may not count more than
  // exists.
  EXPECT_LE(44u + wav->header.dataSize, wav->bytes.size());
  EXPECT_GE(static_cast<double>(wav->frames()) / 44100, secondsRun - 1.0);
  // Channel 0, a quarter of the frames starting halfway in, all inside the counted data.
  expectTone(wav->samples, 2, 0, wav->frames() / 2, wav->frames() / 4);
}

TEST_F(CaptureAudioTest, AFullDiskEndsTheTakeCleanlyAndStopStillAnswersThePath) {
  TonePlayback playback(tone(4.0));
  const QString path = dir.filePath("rec_full.wav");
  constexpr int kRoom = 88200 + 2;  // half a second, and two bytes that are no whole frame
  // "limit" caps the helper's file at the 44-byte header plus kRoom. The helper records 1.5 s,
  // more than fits, then calls stop.
  TakeProcess take({"limit", QString::number(44 + kRoom), path});
  ASSERT_TRUE(take.process().waitForFinished(20000));
  const QString output = take.output();
  // The helper exits with 0 only when stop answered this path.
  EXPECT_EQ(take.process().exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("SEVERE: ")) << output.toStdString();
  EXPECT_TRUE(output.contains(": Recording stopped, writing the take failed: ")) << output.toStdString();
  EXPECT_TRUE(output.contains(": Recording stopped: " + path)) << output.toStdString();

  const auto wav = readWav(path);
  ASSERT_TRUE(wav);
  // The two stray bytes are dropped: 88200 bytes is a whole number of 4-byte stereo frames
  // (22050), and the header counts exactly that.
  EXPECT_EQ(wav->header.dataSize, 88200u);
  EXPECT_EQ(wav->bytes.size(), 44u + 88200);
}

}  // namespace
}  // namespace ostinel::recorder
