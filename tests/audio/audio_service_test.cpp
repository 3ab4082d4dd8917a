/*
 * Tests AudioService over an engine that never opens a device. Every call before init is a silent
 * no-op, and playback defaults and voice controls reach the engine. Stored backend and buffer
 * preferences are read at init and written when changed, and files decode off the event loop. Load
 * failures are logged and announced in plain words, and the generated calibration click has exact
 * bytes. The fixture captures console logging and sandboxes folders.
 */
#include "audio/audio_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "audio/audio_settings.h"
#include "audio/engine_tone_player.h"
#include "base/preferences.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "dsp/wav_format.h"
#include "support/test_support.h"

namespace ostinel::audio {
namespace {

using namespace std::chrono_literals;

// A silent engine of the test's own and a service over it, with the console captured.
class AudioServiceTest : public ::testing::Test {
 protected:
  // Logs everything to the console so tests can assert on exact lines. The destructor clears the
  // listener again so later tests do not inherit it.
  AudioServiceTest() {
    log::setRootLevel(log::Level::All);
    log::printToConsole();
  }
  ~AudioServiceTest() override { log::setListener({}); }

  // The calibration click: 100 ms, mono, a 20 ms pulse.
  SoundRef loadClick() {
    // Waits on both coroutines in turn: the click is written to the temporary folder, then loaded.
    const QString path = QCoro::waitFor(service->generateClick());
    return QCoro::waitFor(service->loadFile(path));
  }

  testing::SandboxedFolders folders;
  testing::ConsoleCapture console;
  // Declared before the service, which is built from it, so the service is destroyed first.
  Engine engine{{.useDevice = false}};
  std::unique_ptr<AudioService> service = AudioService::createForTests(engine);
};

// Log lines carry a prefix before the message, so tests match only their tail.
bool endsWith(const std::string& line, const std::string& tail) {
  return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(AudioServiceTest, BeforeInitEveryOperationIsNeutralAndSaysNothing) {
  EXPECT_FALSE(service->hasEngine());
  EXPECT_TRUE(QCoro::waitFor(service->listOutputDevices()).empty());
  EXPECT_FALSE(QCoro::waitFor(service->changeOutputDevice({.id = 0, .isDefault = true, .name = "x"})));
  EXPECT_EQ(QCoro::waitFor(service->loadFile("/nowhere.wav")), nullptr);
  // A sound built without the engine: one channel of 44100 silent samples.
  const auto sound = std::make_shared<const Sound>("s", 44100, 1, std::vector<std::int16_t>(44100));
  EXPECT_EQ(QCoro::waitFor(service->play(sound)), std::nullopt);
  // Length is zero before init, even for a sound with samples.
  EXPECT_EQ(service->soundLength(sound), 0us);
  service->setPause(1, false);
  service->seek(1, 5ms);
  service->setLooping(1, true);
  QCoro::waitFor(service->setVolume(1, 0.5));
  QCoro::waitFor(service->setPan(1, 0.5));
  QCoro::waitFor(service->stop(1));
  EXPECT_FALSE(QCoro::waitFor(service->changeBackend(AudioIo::Kind::pulse)));
  EXPECT_FALSE(QCoro::waitFor(service->changeBufferFrames(256)));
  QCoro::waitFor(service->dispose());
  // Nothing is logged at all, unlike the same calls after dispose, which log errors.
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(AudioServiceTest, PlaysWithItsDefaultsAndControlsTheVoice) {
  QCoro::waitFor(service->init());
  ASSERT_FALSE(console.lines().empty());
  EXPECT_TRUE(endsWith(console.lines().front(), ": OstinelAudio initialized"));
  const SoundRef click = loadClick();
  ASSERT_NE(click, nullptr);
  // 4410 frames at 44100 Hz is exactly 100 ms.
  EXPECT_EQ(service->soundLength(click), 100ms);

  const auto running = QCoro::waitFor(service->play(click));
  ASSERT_TRUE(running);
  const VoiceInfo defaults = *engine.voiceInfo(*running);
  EXPECT_EQ(defaults.volume, 1.0);
  EXPECT_EQ(defaults.pan, 0.0);
  EXPECT_FALSE(defaults.paused);

  // Started paused, so the seek below lands on a voice that has not moved.
  const auto voice = QCoro::waitFor(service->play(click, {.volume = 0.4, .pan = -0.3, .paused = true}));
  ASSERT_TRUE(voice);
  EXPECT_NE(*voice, *running);
  service->seek(*voice, 50ms);
  // 50 ms at 44100 Hz is 2205 frames.
  EXPECT_EQ(engine.voiceInfo(*voice)->positionFrames, 2205u);
  QCoro::waitFor(service->setPan(*voice, 1.7));
  QCoro::waitFor(service->setVolume(*voice, 0.25));
  service->setPause(*voice, false);
  const VoiceInfo changed = *engine.voiceInfo(*voice);
  // The pan of 1.7 was clamped to 1.0.
  EXPECT_EQ(changed.pan, 1.0);
  EXPECT_EQ(changed.volume, 0.25);
  EXPECT_FALSE(changed.paused);

  QCoro::waitFor(service->stop(*voice));
  EXPECT_FALSE(engine.isValidVoiceHandle(*voice));
  // The other voice plays its 100 ms out on the silent output (in real time; a busy machine
  // may take longer to get round to it).
  for (int i = 0; i < 300 && engine.isValidVoiceHandle(*running); ++i) QTest::qWait(10);
  // The voice ended on its own once the sound ran out, since it was not looping.
  EXPECT_FALSE(engine.isValidVoiceHandle(*running));
  console.clear();
  // The handles no longer name voices, so these calls are dropped without a log line.
  QCoro::waitFor(service->setVolume(*running, 0.5));  // ended: nothing happens, nothing is said
  service->seek(*voice, 10ms);
  EXPECT_TRUE(console.lines().empty());
}

// What an earlier run (or a hand) left in the preferences reaches the engine before it
// starts; anything it cannot use is the default.
TEST_F(AudioServiceTest, TheStoredAudioSystemAndBufferAreTakenAtStart) {
  struct Case {
    std::optional<QString> backend;
    std::optional<QString> frames;  // as the settings file holds it
    std::optional<AudioIo::Kind> expectedBackend;
    std::size_t expectedFrames;
  };
  // Backend names match only in lower case, and "auto", an empty or unknown name means automatic.
  // Frame counts are kept when in range, even odd ones like 100, and fall back to 1024 when zero,
  // negative or not a number.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, std::nullopt, 1024},
      {"jack", "256", AudioIo::Kind::jack, 256},
      {"pulse", "2048", AudioIo::Kind::pulse, 2048},
      {"auto", "64", std::nullopt, 64},
      {"auto", "100", std::nullopt, 100},  // in range though not offered: kept
      {"JACK", "0", std::nullopt, 1024},
      {"alsa", "-512", std::nullopt, 1024},
      {"", "4096", std::nullopt, 1024},
      {"pulse", "lots", AudioIo::Kind::pulse, 1024},
  };
  Preferences preferences;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend.value_or("(none)").toStdString() + " / " + c.frames.value_or("(none)").toStdString());
    // Both keys are cleared first so that a previous case's value cannot leak into this one.
    preferences.remove(AudioSettings::kBackendKey);
    preferences.remove(AudioSettings::kBufferFramesKey);
    if (c.backend) preferences.setString(AudioSettings::kBackendKey, *c.backend);
    if (c.frames) preferences.setString(AudioSettings::kBufferFramesKey, *c.frames);
    // A fresh engine and service for each case, since the preferences are read at init.
    Engine silent({.useDevice = false});
    const auto fresh = AudioService::createForTests(silent);
    QCoro::waitFor(fresh->init());
    EXPECT_EQ(silent.options().backend, c.expectedBackend);
    EXPECT_EQ(silent.options().bufferFrames, c.expectedFrames);
    EXPECT_EQ(fresh->bufferFrames(), c.expectedFrames);
    QCoro::waitFor(fresh->dispose());
  }
}

// Both are applied while a voice plays, which plays on, and are found again at the next start.
TEST_F(AudioServiceTest, AChangedAudioSystemAndBufferApplyAtOnceAndAreRemembered) {
  QCoro::waitFor(service->init());
  const SoundRef click = loadClick();
  const auto voice = QCoro::waitFor(service->play(click));
  ASSERT_TRUE(voice);
  // Looped so the voice is still alive after both changes, which shows it survived the
  // reconfiguration.
  service->setLooping(*voice, true);

  EXPECT_TRUE(QCoro::waitFor(service->changeBufferFrames(256)));
  EXPECT_TRUE(QCoro::waitFor(service->changeBackend(AudioIo::Kind::pulse)));
  EXPECT_EQ(engine.options().bufferFrames, 256u);
  EXPECT_EQ(service->chosenBackend(), AudioIo::Kind::pulse);
  // The chosen backend is stored even though the silent engine plays on no device.
  EXPECT_EQ(service->backendInUse(), AudioIo::Kind::silent) << "this engine never plays on a device";
  EXPECT_TRUE(engine.isValidVoiceHandle(*voice));
  EXPECT_FALSE(engine.voiceInfo(*voice)->paused);

  Preferences preferences;
  EXPECT_EQ(preferences.stringValue(AudioSettings::kBackendKey), "pulse");
  EXPECT_EQ(preferences.intValue(AudioSettings::kBufferFramesKey), 256);
  // 9000 is above the largest buffer and is stored as 2048.
  EXPECT_TRUE(QCoro::waitFor(service->changeBufferFrames(9000)));
  // nullopt means automatic and is stored as "auto".
  EXPECT_TRUE(QCoro::waitFor(service->changeBackend(std::nullopt)));
  EXPECT_EQ(preferences.intValue(AudioSettings::kBufferFramesKey), 2048) << "clamped, and kept so";
  EXPECT_EQ(preferences.stringValue(AudioSettings::kBackendKey), "auto");
  QCoro::waitFor(service->dispose());

  Engine next({.useDevice = false});
  const auto restarted = AudioService::createForTests(next);
  QCoro::waitFor(restarted->init());
  // A new engine picks up what the previous run stored.
  EXPECT_EQ(next.options().bufferFrames, 2048u);
  EXPECT_EQ(next.options().backend, std::nullopt);
  QCoro::waitFor(restarted->dispose());
}

TEST_F(AudioServiceTest, AFileIsDecodedOnAWorkerWhileTheEventLoopGoesOn) {
  QCoro::waitFor(service->init());
  const QString path = QCoro::waitFor(service->generateClick());
  auto load = service->loadFile(path);
  // Checked right after the call returns, before the decoding has finished.
  EXPECT_FALSE(load.isReady()) << "the caller's loop is not held up by the decoding";
  const SoundRef click = QCoro::waitFor(std::move(load));
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->frames(), 4410u);
}

TEST_F(AudioServiceTest, LoadFailuresAndAStoppedEngineAreLoggedAsSevere) {
  QCoro::waitFor(service->init());
  console.clear();
  const QString missing = folders.path() + "/missing.wav";
  EXPECT_EQ(QCoro::waitFor(service->loadFile(missing)), nullptr);
  ASSERT_EQ(console.lines().size(), 1u);
  // rfind at position 0 tests for a prefix: the line starts with the SEVERE level.
  EXPECT_EQ(console.lines()[0].rfind("SEVERE: ", 0), 0u);
  EXPECT_TRUE(
      endsWith(console.lines()[0], ": Error loading file '" + missing.toStdString() + "': file not found"));
  console.clear();
  // Id 99 names no device of the silent engine.
  EXPECT_FALSE(QCoro::waitFor(service->changeOutputDevice({.id = 99, .isDefault = false, .name = "Gone"})));
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_TRUE(endsWith(console.lines()[0], ": Error changing output device: no output device with id 99"));

  const SoundRef click = loadClick();
  QCoro::waitFor(service->dispose());
  console.clear();
  // After dispose, each call logs one error naming the stopped engine: three lines for three
  // calls.
  EXPECT_EQ(QCoro::waitFor(service->play(click)), std::nullopt);
  EXPECT_TRUE(QCoro::waitFor(service->listOutputDevices()).empty());
  QCoro::waitFor(service->setVolume(3, 1.0));
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(endsWith(lines[0], ": Error playing file: OstinelAudio is not running"));
  EXPECT_TRUE(endsWith(lines[1], ": Error listing output devices: OstinelAudio is not running"));
  EXPECT_TRUE(endsWith(lines[2], ": Error setting volume: OstinelAudio is not running"));
}

// What the musician is told when a file does not load: the kind of refusal in plain words,
// for a voice memo, a text file renamed, a WAV cut short and a file that is not there.
TEST_F(AudioServiceTest, AFileThatDoesNotLoadSaysWhyInWordsForTheMusician) {
  QCoro::waitFor(service->init());
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(folders.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  // The header declares 44100 * 4 = 176400 data bytes, but only 400 follow it.
  const auto header = dsp::canonicalWavHeader(44100 * 4, 44100, 2);
  const QByteArray cutShort =
      QByteArray(reinterpret_cast<const char*>(header.data()), 44) + QByteArray(400, '\1');
  // The first 12 bytes of an M4A container followed by zeros: a format the service rejects, as the
  // expected reason shows.
  const QByteArray memo = QByteArray(
                              "\0\0\0\x20"
                              "ftypM4A ",
                              12) +
                          QByteArray(2000, '\0');
  const struct {
    QString path;
    QString reason;
  } cases[] = {
      {write("voice.m4a", memo), "not an audio file Ostinel can play (WAV, FLAC, Ogg, Opus or MP3)"},
      {write("notes.mp3", "just some text, not a song\n"),
       "not an audio file Ostinel can play (WAV, FLAC, Ogg, Opus or MP3)"},
      {write("take.wav", cutShort),
       "the file is damaged (the file is cut short: its data chunk declares 176400 bytes, 400 follow)"},
      {folders.path() + "/gone.wav", "file not found"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<QString, QString>> told;
    // Connected and disconnected around each case, so each case sees only its own signal.
    const auto connection = QObject::connect(
        service.get(), &Playback::loadFailed,
        [&](const QString& path, const QString& reason) { told.emplace_back(path, reason); });
    EXPECT_EQ(QCoro::waitFor(service->loadFile(c.path)), nullptr) << c.path.toStdString();
    QObject::disconnect(connection);
    EXPECT_EQ(told, (std::vector<std::pair<QString, QString>>{{c.path, c.reason}})) << c.path.toStdString();
  }
}

TEST_F(AudioServiceTest, GenerateClickWritesTheCalibrationPulseByteForByte) {
  const QString path = QCoro::waitFor(service->generateClick());
  EXPECT_EQ(path, known_folders::temporary() + "/calibration_click.wav");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // 44 header bytes plus 4410 frames of 16-bit mono: 44 + 8820 = 8864.
  ASSERT_EQ(bytes.size(), 8864);
  const auto header = dsp::canonicalWavHeader(8820, 44100, 1);
  EXPECT_EQ(bytes.left(44), QByteArray(reinterpret_cast<const char*>(header.data()), 44));
  const auto sample = [&](int frame) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[44 + 2 * frame]) |
                                     (static_cast<std::uint8_t>(bytes[45 + 2 * frame]) << 8));
  };
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[44]), 0x30);  // 30000 = 0x7530, little-endian
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[45]), 0x75);
  // The first 882 frames (20 ms) hold 30000 and the rest is silence.
  for (int frame = 0; frame < 4410; ++frame) ASSERT_EQ(sample(frame), frame < 882 ? 30000 : 0) << frame;
}

TEST(PreferredOutputDevice, TheFirstRuleAnyDevicePassesDecides) {
  const auto pick = [](std::vector<QString> names) -> QString {
    std::vector<OutputDevice> devices;
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
      devices.push_back({i, i == 0, names[static_cast<std::size_t>(i)]});
    const auto chosen = preferredOutputDevice(devices);
    return chosen ? chosen->name : QStringLiteral("<none>");
  };
  // HDMI is passed over for the built-in output, a display output beats line input, and the
  // input-sounding names are passed over.
  EXPECT_EQ(pick({"HDMI Output", "Built-in Audio Analog Stereo", "USB Speakers"}),
            "Built-in Audio Analog Stereo");
  EXPECT_EQ(pick({"Line Input", "DisplayPort 1", "HDMI 2"}), "DisplayPort 1");
  EXPECT_EQ(pick({"USB Microphone", "Line Input", "Studio Monitor"}), "Studio Monitor");
  EXPECT_EQ(pick({"USB Microphone", "Line Input"}), "<none>");
  EXPECT_EQ(pick({}), "<none>");
}

TEST_F(AudioServiceTest, TonePlayerLoopsTheToneUntilStopped) {
  EngineTonePlayer tones(*service);
  // Without an engine the tone player returns handle 0, the value the later checks treat as
  // failure.
  EXPECT_EQ(tones.play(nullptr, 0.5, {}), 0u);  // no engine yet
  QCoro::waitFor(service->init());
  const QString path = QCoro::waitFor(service->generateClick());
  const SoundRef tone = QCoro::waitFor(tones.loadFile(path));
  ASSERT_NE(tone, nullptr);
  const VoiceHandle handle = tones.play(tone, 0.5, {});
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(engine.voiceInfo(handle)->looping);
  // 250 ms is longer than the 100 ms tone, so the voice is only still valid because it loops.
  QTest::qWait(250);  // longer than the 100 ms file
  EXPECT_TRUE(engine.isValidVoiceHandle(handle));
  tones.setVolume(handle, 0.2);
  EXPECT_EQ(engine.voiceInfo(handle)->volume, 0.2);
  tones.stop(handle);
  EXPECT_FALSE(engine.isValidVoiceHandle(handle));
  const VoiceHandle again = tones.play(tone, 0.5, {});
  // Releasing the sound also ends the voice still playing it.
  tones.release(tone);
  EXPECT_FALSE(engine.isValidVoiceHandle(again));
}

}  // namespace
}  // namespace ostinel::audio
