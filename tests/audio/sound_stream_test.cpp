// Sounds played from disk: flat memory however long the files, a reader that falls behind or
// a file cut short while it plays, and decode cache files that go with their last user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/audio_service.h"
#include "audio/decoder.h"
#include "audio/mixer_core.h"
#include "audio/sound_reader.h"
#include "audio_fixtures.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "dsp/audio_source.h"
#include "dsp/wav_format.h"

namespace ostinel::audio {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBlock = 512;

// A 16-bit stereo WAV of `seconds` of silence made cheaply (the file is extended sparse),
// with `marker` written over the frames [markFrom, markTo).
void writeLongWav(const std::string& path, std::size_t seconds, std::size_t markFrom = 0,
                  std::size_t markTo = 0, std::int16_t marker = 0) {
  const std::size_t frames = seconds * kRate;
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(frames * 4), kRate, 2);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + frames * 4)), 0);
  if (markTo > markFrom) {
    const std::vector<std::int16_t> mark((markTo - markFrom) * 2, marker);
    const auto bytes = static_cast<ssize_t>(mark.size() * 2);
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size() * 2, static_cast<off_t>(header.size() + markFrom * 4)),
              bytes);
  }
  ::close(fd);
}

double residentMb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Renders `frames` in the audio thread's blocks; with `keepUp`, the reader looks at the
// streams before every block, as its thread would in real time. The loudest sample.
float render(MixerCore& core, SoundReader& reader, std::size_t frames, bool keepUp = true) {
  std::vector<float> out(2 * kBlock);
  float loudest = 0.0f;
  for (std::size_t done = 0; done < frames; done += kBlock) {
    if (keepUp) reader.readOnce();
    std::fill(out.begin(), out.end(), 0.0f);
    core.render(out.data(), kBlock);
    for (const float v : out) loudest = std::max(loudest, std::fabs(v));
  }
  return loudest;
}

// The log lines of the disk reader while it lives.
class ReaderLog {
 public:
  ReaderLog() {
    log::setRootLevel(log::Level::All);
    log::setListener([this](const log::Record& record) {
      std::lock_guard lock(mutex_);
      if (record.loggerName == "SoundReader") lines_.push_back(record.message);
    });
  }
  ~ReaderLog() { log::setListener({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

SoundRef streamed(const std::string& path, SoundReader& reader) {
  return std::make_shared<const Sound>(path, kRate, dsp::openAudioFile(path), &reader);
}

TEST(SoundStream, EightOneHourTracksPlayAndSeekToTheirEndInFlatMemory) {
  QTemporaryDir dir;
  constexpr std::size_t kHour = 3600;
  const std::size_t markFrom = 3599 * kRate;  // one second of sound at 59:59, silence around it
  SoundReader reader(false);
  MixerCore core(kRate);
  const double before = residentMb();
  std::vector<SoundRef> sounds;
  std::vector<VoiceHandle> voices;
  for (int i = 0; i < 8; ++i) {
    const std::string path = (dir.path() + "/track" + QString::number(i) + ".wav").toStdString();
    writeLongWav(path, kHour, markFrom, markFrom + kRate, 8000);
    sounds.push_back(streamed(path, reader));
    ASSERT_TRUE(sounds.back()->isStreamed());
    EXPECT_EQ(sounds.back()->frames(), kHour * kRate);
    voices.push_back(*core.play(sounds.back(), 0.5, 0.0, false, std::nullopt, true));
  }
  // Just short of a second each time (whole blocks), so the mark at 59:59 falls after it.
  EXPECT_EQ(render(core, reader, kRate - kBlock), 0.0f);
  const double playing = residentMb();

  for (const VoiceHandle voice : voices) core.seek(voice, 3598.0);
  EXPECT_EQ(render(core, reader, kRate - kBlock), 0.0f);                     // 59:58
  EXPECT_NEAR(render(core, reader, kRate), 8 * 0.5 * 8000 / 32768.0, 1e-3);  // 59:59: the marks, all eight
  EXPECT_GT(core.takeVoicePeak(voices[0]), 0.2);  // the meters read the chunks' peaks
  EXPECT_EQ(core.takeVoicePeak(voices[0]), 0.0);  // taken
  render(core, reader, kBlock);
  EXPECT_EQ(core.activeVoices(), 0u);  // played to the end
  const double atEnd = residentMb();

  // 8 × 635 MB held in memory would have shown; the chunks read ahead are a few megabytes.
  const double pcmMb = 8.0 * kHour * kRate * 4 / 1e6;
  EXPECT_LT(playing - before, pcmMb / 200) << before << " " << playing;
  EXPECT_LT(atEnd - playing, pcmMb / 200) << playing << " " << atEnd;
}

TEST(SoundStream, AReaderThatFallsBehindPlaysSilenceAndSaysSoOnce) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/take.wav").toStdString();
  writeLongWav(path, 20, 0, 20 * kRate, 4000);  // loud throughout
  ReaderLog log;
  SoundReader reader(false);
  MixerCore core(kRate);
  const SoundRef sound = streamed(path, reader);
  const VoiceHandle voice = *core.play(sound, 1.0, 0.0, false);
  EXPECT_GT(render(core, reader, kBlock), 0.1f);  // the start is read when the sound is made

  for (const double seconds : {10.0, 15.0}) {
    core.seek(voice, seconds);
    EXPECT_EQ(render(core, reader, kBlock, /*keepUp=*/false), 0.0f) << seconds;  // not read yet
    EXPECT_GT(render(core, reader, kBlock), 0.1f) << seconds;  // the voice goes on once it is
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("fell behind"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
}

TEST(SoundStream, AFileCutShortWhilePlayingGivesSilencePastItsEndAndOneLogLine) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/take.wav").toStdString();
  writeLongWav(path, 20, 0, 20 * kRate, 4000);
  ReaderLog log;
  SoundReader reader(false);
  MixerCore core(kRate);
  const SoundRef sound = streamed(path, reader);
  const VoiceHandle voice = *core.play(sound, 1.0, 0.0, false);
  EXPECT_GT(render(core, reader, kBlock), 0.1f);

  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(dsp::kWavHeaderSize + 5 * kRate * 4)), 0);
  core.seek(voice, 4.5);  // before the cut: as it was
  EXPECT_GT(render(core, reader, kRate / 4), 0.1f);
  core.seek(voice, 5.2);  // past it: silence
  EXPECT_EQ(render(core, reader, kRate / 2), 0.0f);
  ASSERT_EQ(::unlink(path.c_str()), 0);  // and removed: what is open still reads as it stands
  core.seek(voice, 12.0);
  EXPECT_EQ(render(core, reader, 9 * kRate), 0.0f);
  EXPECT_EQ(core.activeVoices(), 0u);

  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cut short"), std::string::npos) << lines[0];
}

class DecodeCache : public ::testing::Test {
 protected:
  DecodeCache() { known_folders::redirectForTests(root_.path()); }
  ~DecodeCache() override { known_folders::redirectForTests({}); }

  QStringList cacheFiles() const {
    return QDir(known_folders::decodeCache()).entryList(QDir::Files, QDir::Name);
  }
  QString folder() const { return known_folders::decodeCache(); }

  QTemporaryDir root_;
};

TEST_F(DecodeCache, ACompressedOrOtherRateFileIsDecodedOnceIntoACacheFileThatGoesWithItsLastUser) {
  const QString path = root_.path() + "/take.wav";
  testing::writeFile(path, testing::wavFloat(std::vector<float>(2 * 48000 * 10, 0.25f), 48000, 2));
  std::vector<double> heard;
  SoundRef sound = decodeFile(path.toStdString(), kRate, [&](double fraction) { heard.push_back(fraction); });
  ASSERT_TRUE(sound->isStreamed());
  EXPECT_EQ(sound->sampleBytes(), 0u);
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_DOUBLE_EQ(heard.back(), 1.0);
  ASSERT_EQ(cacheFiles().size(), 1);
  EXPECT_TRUE(cacheFiles()[0].startsWith("decoded-")) << cacheFiles()[0].toStdString();

  float frame[2] = {};
  sound->copyFrames(kRate * 5, 1, frame);
  EXPECT_NEAR(frame[1], 0.25f, 1e-3);
  // The second track, and the mixdown, share the one decode.
  SoundRef again = decodeFile(path.toStdString(), kRate);
  EXPECT_EQ(again, sound);
  dsp::AudioSourceRef pass = dsp::openAudioFileForPass(path.toStdString());
  EXPECT_TRUE(pass->readsFromDisk());
  EXPECT_EQ(cacheFiles().size(), 1);

  sound.reset();
  again.reset();
  EXPECT_EQ(cacheFiles().size(), 1);  // the mixdown still reads it
  pass.reset();
  // The disk reader may hold the stream for the rest of its look at it.
  for (int i = 0; i < 200 && !cacheFiles().isEmpty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(DecodeCache, AtStartOnlyOurOwnStaleFilesThatNoInstanceHoldsAreRemoved) {
  const QString path = root_.path() + "/take.wav";
  testing::writeFile(path, testing::wavFloat(std::vector<float>(2 * 48000 * 10, 0.25f), 48000, 2));
  const SoundRef held = decodeFile(path.toStdString(), kRate);
  ASSERT_EQ(cacheFiles().size(), 1);
  const QString heldName = cacheFiles()[0];
  for (const char* name : {"decoded-1-7.raw", "notes.txt", "decoded-1-7.raw.bak"}) {
    testing::writeFile(folder() + "/" + name, std::vector<std::uint8_t>(16, 1));
  }
  // Everything from an earlier run.
  const utimbuf old{1000, 1000};
  for (const QString& name : cacheFiles())
    ::utime(QFile::encodeName(folder() + "/" + name).constData(), &old);

  dsp::removeStaleCacheFiles(folder().toStdString());
  QStringList kept{heldName, "decoded-1-7.raw.bak", "notes.txt"};
  kept.sort();
  EXPECT_EQ(cacheFiles().join(" ").toStdString(), kept.join(" ").toStdString());
}

// A user who links the cache folder (or anything in it) elsewhere keeps what lies there,
// even under a cache file's name.
TEST_F(DecodeCache, NoLinkIsFollowedWhenStaleFilesAreRemoved) {
  QTemporaryDir user;
  const utimbuf old{1000, 1000};
  for (const char* name : {"decoded-1-1.raw", "song.wav"}) {
    testing::writeFile(user.path() + "/" + name, std::vector<std::uint8_t>(16, 7));
    ::utime(QFile::encodeName(user.path() + "/" + name).constData(), &old);
  }
  QDir().mkpath(QFileInfo(folder()).path());
  ASSERT_TRUE(QFile::link(user.path(), folder())) << "the cache folder is a link";
  dsp::removeStaleCacheFiles(folder().toStdString());
  dsp::removeOwnCacheFiles(folder().toStdString());
  ASSERT_TRUE(QFile::remove(folder()));

  QDir().mkpath(folder());
  ASSERT_TRUE(QFile::link(user.path() + "/song.wav", folder() + "/decoded-1-2.raw"));
  ASSERT_TRUE(QDir().mkdir(folder() + "/decoded-1-3.raw"));
  dsp::removeStaleCacheFiles(folder().toStdString());
  EXPECT_TRUE(QFileInfo(folder() + "/decoded-1-2.raw").isSymLink());
  EXPECT_TRUE(QFileInfo(folder() + "/decoded-1-3.raw").isDir());
  EXPECT_EQ(QDir(user.path()).entryList(QDir::Files, QDir::Name),
            (QStringList{"decoded-1-1.raw", "song.wav"}));
}

// Three ten-minute files left hundreds of megabytes behind a clean exit. The engine's
// disposal at exit takes this run's decodes (a sound still held reads on); a file another
// running copy is writing stays.
TEST_F(DecodeCache, DisposingTheServiceAtExitRemovesThisRunsDecodes) {
  const QString path = root_.path() + "/take.wav";
  testing::writeFile(path, testing::wavFloat(std::vector<float>(2 * 48000 * 10, 0.25f), 48000, 2));
  const SoundRef held = decodeFile(path.toStdString(), kRate);
  ASSERT_EQ(cacheFiles().size(), 1);
  testing::writeFile(folder() + "/decoded-1-9.raw", std::vector<std::uint8_t>(16, 1));  // another copy's

  Engine engine{{.useDevice = false}};
  const auto service = AudioService::createForTests(engine);
  QCoro::waitFor(service->dispose());
  EXPECT_EQ(cacheFiles(), QStringList{"decoded-1-9.raw"});
  float frame[2] = {};
  held->copyFrames(kRate * 5, 1, frame);
  EXPECT_NEAR(frame[1], 0.25f, 1e-3);
}

}  // namespace
}  // namespace ostinel::audio
