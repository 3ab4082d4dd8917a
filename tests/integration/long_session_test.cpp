// An evening's rehearsal: eight long tracks exported in flat memory, and an export cancelled
// half-way that leaves nothing behind.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "dsp/audio_source.h"
#include "dsp/little_endian.h"
#include "dsp/wav_format.h"
#include "mixer/mixer_fixture.h"
#include "project/project_service.h"

// Freed memory would otherwise wait in the sanitizer's quarantine (256 MB) and read as
// growth.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8";
}
#endif
#endif

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kTracks = 8;
constexpr std::int64_t kFrames = 20LL * 60 * 44100;
constexpr std::int64_t kBoundary = 1 << 18;  // where the export's second block starts

// A 16-bit stereo take of `kFrames` frames of silence, made cheaply (a hole in the file, so
// it costs neither time nor disk), with marked frames at the start, at `kBoundary` and at
// the end, each `mark` times (1, 1/2, -2).
void writeLongTake(const QString& path, std::int16_t mark, std::int64_t frames = kFrames, int rate = 44100) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const auto header =
      dsp::canonicalWavHeader(static_cast<std::uint32_t>(frames * 4), static_cast<std::uint32_t>(rate), 2);
  ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(dsp::kWavHeaderSize + frames * 4)), 0);
  const std::pair<std::int64_t, std::int16_t> marks[] = {{0, mark},
                                                         {kBoundary, static_cast<std::int16_t>(mark / 2)},
                                                         {frames - 1, static_cast<std::int16_t>(-2 * mark)}};
  for (auto [frame, value] : marks) {
    const std::int16_t both[] = {value, value};
    ASSERT_EQ(::pwrite(fd, both, 4, static_cast<off_t>(dsp::kWavHeaderSize + frame * 4)), 4);
  }
  ::close(fd);
}

long residentKb() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The highest resident memory seen while it runs, sampled every 20 ms.
class ResidentSampler {
 public:
  ResidentSampler()
      : peak_(residentKb()), thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            peak_ = std::max(peak_.load(), residentKb());
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  long peakKb() const { return peak_; }

 private:
  std::atomic<long> peak_;
  std::jthread thread_;
};

class LongSession : public MixerTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    for (int i = 0; i < kTracks; ++i) writeLongTake(take(i), static_cast<std::int16_t>(100 * (i + 1)));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString take(int i) { return dir_->filePath(QStringLiteral("take%1.wav").arg(i)); }

  static std::int16_t frameAt(QFile& wav, std::int64_t frame) {
    std::int16_t both[2] = {};
    wav.seek(static_cast<qint64>(dsp::kWavHeaderSize + frame * 4));
    wav.read(reinterpret_cast<char*>(both), 4);
    EXPECT_EQ(both[0], both[1]);
    return both[0];
  }

  std::unique_ptr<project::ProjectService> service = project::ProjectService::create();
  static QTemporaryDir* dir_;
};

QTemporaryDir* LongSession::dir_ = nullptr;

TEST_F(LongSession, EightTracksOfTwentyMinutesExportToWavInFlatMemory) {
  std::vector<project::ProjectTrack> tracks;
  for (int i = 0; i < kTracks; ++i)
    tracks.push_back({.id = i, .name = QStringLiteral("t"), .audioFilePath = take(i)});
  const QString out = dir_->filePath(QStringLiteral("mix.wav"));
  QFile(out).open(QIODevice::WriteOnly);  // the caller's new file, made empty
  const auto progress = std::make_shared<WorkProgress>();
  const long before = residentKb();
  long peak = 0;
  {
    ResidentSampler sampler;
    ASSERT_TRUE(QCoro::waitFor(service->exportMixdownToWavFile(tracks, 1.0, out, progress)));
    peak = sampler.peakKb();
  }
  // The mix is 212 MB; holding it, or any track, would show here.
  EXPECT_LT(peak - before, 48 * 1024) << "resident memory grew from " << before << " kB to " << peak << " kB";
  EXPECT_EQ(progress->percent(), 100);

  QFile wav(out);
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  EXPECT_EQ(wav.size(), dsp::kWavHeaderSize + kFrames * 4);
  EXPECT_EQ(frameAt(wav, 0), 3600);  // 100 + 200 + ... + 800
  EXPECT_EQ(frameAt(wav, kBoundary), 1800);
  EXPECT_EQ(frameAt(wav, kBoundary - 1), 0);
  EXPECT_EQ(frameAt(wav, kFrames - 1), -7200);
  wav.close();
  QFile::remove(out);
}

// Cancels from another thread once the export is half done, as the musician's click would.
class HalfwayCancellingView : public FakeProjectView {
 public:
  void showProgress(std::shared_ptr<WorkProgress> progress) override {
    FakeProjectView::showProgress(progress);
    watcher_ = std::jthread([this, progress](std::stop_token stop) {
      while (!stop.stop_requested() && progress->fraction() < 0.5) std::this_thread::sleep_for(1ms);
      seenAtCancel = progress->fraction();
      progress->cancel();
    });
  }
  std::atomic<double> seenAtCancel{0.0};

 private:
  std::jthread watcher_;
};

TEST_F(LongSession, AnExportCancelledHalfWayLeavesNothingBehindAndTheOldFileIntact) {
  MixerNotifier real(
      MixerServices{playback, metronome, recorder, scheduler, picker, *service, {}, [](int) {}});
  for (int i = 0; i < kTracks; ++i) {
    picker.answer = take(i);
    playback.addSound(take(i), 20min);
    run(real.project().loadTrackFile(i));
  }
  const QString target = dir_->filePath(QStringLiteral("mix.wav"));
  {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("last week's mix");
  }
  const QStringList before = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);

  HalfwayCancellingView view;
  view.formatAnswer = exportAs("wav");
  view.fileAnswer = target;
  run(real.project().exportProject(view));
  QElapsedTimer clock;
  clock.start();
  while ((view.events.empty() || view.events.back() != "progress done") && clock.elapsed() < 100000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(view.events.back(), "progress done");
  EXPECT_GE(view.seenAtCancel.load(), 0.5);
  EXPECT_LT(view.seenAtCancel.load(), 1.0) << "cancelled before the end";
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "last week's mix");
  EXPECT_EQ(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), before) << "no partial file stays";
}

// A long file that is not a 16-bit WAV at the mix rate is decoded for the mixdown as it is
// read: the frames are exactly those of the whole decode, read forward and a little back, and
// tracks of one file share one source (the whole decode, while playback holds it).
TEST(LongSessionReader, ALongFileAtAnotherRateStreamsExactlyTheFramesOfItsWholeDecode) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("take48k.wav"));
  writeLongTake(path, 3000, 7LL * 60 * 48000, 48000);  // about 74 MB once decoded
  const std::string file = path.toStdString();
  const dsp::AudioSourceRef pass = dsp::openAudioFileForPass(file);
  EXPECT_TRUE(pass->isDecoded());
  EXPECT_TRUE(pass->int16InMemory().empty()) << "not held in memory";
  EXPECT_EQ(dsp::openAudioFileForPass(file), pass);

  const dsp::AudioSourceRef whole = dsp::openAudioFile(file);
  EXPECT_EQ(dsp::openAudioFileForPass(file), whole) << "a decode at hand is shared";
  const std::span<const std::int16_t> all = whole->int16InMemory();
  const std::int64_t frames = whole->format().frames;
  ASSERT_EQ(pass->format().frames, frames);
  std::vector<std::int16_t> block(2 * 8192);
  std::int64_t differing = 0;
  for (std::int64_t first = 0; first < frames; first += 8192 - 1000) {  // each block 1000 frames back
    const std::int64_t count = std::min<std::int64_t>(8192, frames - first);
    pass->read(first, count, block.data());
    differing += !std::equal(block.begin(), block.begin() + count * 2, all.begin() + first * 2);
  }
  EXPECT_EQ(differing, 0);
  pass->read(0, 8192, block.data());  // back to the start: decoded again
  EXPECT_TRUE(std::equal(block.begin(), block.end(), all.begin()));
}

}  // namespace
}  // namespace ostinel::testing
