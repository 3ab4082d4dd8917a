/*
 * Checks stem file naming and ProjectService::exportStems, which writes one audio file for each
 * track that has audio. Every stem is padded to the longest track's length and is either mixed,
 * with mute, volume and pan applied, or dry. Results are read back with libsndfile and their
 * format, length and first and last samples are compared.
 */
#include "project/stem_export.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include "project/project_service.h"
#include "project/project_test_support.h"

namespace ostinel::project {
namespace {

using Samples = std::vector<std::int16_t>;

// Each result is appended to `taken`, so later cases see earlier names and the order of the cases
// matters. Characters a file name cannot hold become '_'. Leading and trailing spaces and dots are
// trimmed. A name repeated without regard to case gets " (2)", " (3)" and so on.
TEST(StemFileName, KeepsWhatAFileNameMayHoldAndNeverRepeatsOne) {
  std::vector<QString> taken;
  const struct {
    const char* project;
    const char* track;
    const char* name;
  } cases[] = {
      {"Song", "Bass", "Song - Bass.wav"},
      {"Song", "Drums/Perc: L*R?", "Song - Drums_Perc_ L_R_.wav"},
      {"Song", "a\\b\"c<d>e|f\tg", "Song - a_b_c_d_e_f_g.wav"},
      {"Song", "bass", "Song - bass (2).wav"},  // the same name but for case
      {"Song", "Bass", "Song - Bass (3).wav"},
      {" .Song", "Keys. ", "Song - Keys.wav"},
      {"", "", "-.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stemFileName(QString::fromUtf8(c.project), QString::fromUtf8(c.track), "wav", taken), c.name)
        << c.project << " / " << c.track;
  }
}

struct ReadBack {
  int format = 0;
  std::int64_t frames = 0;
  std::vector<short> samples;
};

// Returns an empty ReadBack when the file cannot be opened. Otherwise it reads every frame as
// interleaved 16-bit samples, so a 24-bit FLAC reads back on the same scale as the 16-bit source.
ReadBack readBack(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
  if (!file) return {};
  ReadBack out{info.format, info.frames, std::vector<short>(static_cast<std::size_t>(info.frames * info.channels))};
  sf_readf_short(file, out.samples.data(), info.frames);
  sf_close(file);
  return out;
}

class StemExportTest : public ::testing::Test {
 protected:
  QString wav(const QString& name, const Samples& samples) {
    return testing::writeFile(dir_.filePath(name), testing::wavFile({}, testing::pcm16(samples)));
  }
  // Three tracks of different lengths: a muted one, one panned hard left at half volume, and
  // one left as it is; the longest is 3000 frames.
  std::vector<ProjectTrack> tracks() {
    // "Empty" has no audio, so it gets no stem and paths() lists only three files.
    return {{.id = 0, .name = "Muted", .isMuted = true, .audioFilePath = wav("a.wav", Samples(1000, 8000))},
            {.id = 1, .name = "Empty"},
            {.id = 2, .name = "Left", .volume = 0.5, .pan = -1.0, .audioFilePath = wav("b.wav", Samples(3000, 8000))},
            {.id = 3, .name = "Plain", .audioFilePath = wav("c.wav", Samples(2000, -8000))}};
  }
  std::vector<QString> paths(const QString& extension) {
    return {dir_.filePath("muted." + extension), dir_.filePath("left." + extension),
            dir_.filePath("plain." + extension)};
  }

  QTemporaryDir dir_;
  testing::LogCapture log_;
  testing::ConsoleCapture console_;
  std::unique_ptr<ProjectService> service_ = ProjectService::create();
};

// The mixed Left stem starts at (4000, 0): 8000 at volume 0.5, panned hard left. The muted stem is
// silent when mixed. Dry stems ignore mute, volume and pan. The muted track's 1000 frames then
// fill 2000 of its 6000 samples, which leaves the 4000 zeros counted below.
TEST_F(StemExportTest, EveryTrackIsTheSongsLengthAsMixedOrDry) {
  using Container = AudioFileKind::Container;
  const struct {
    bool dry;
    AudioFileKind kind;
    // The first frame of each stem (left, right), and whether the muted one is silent.
    std::vector<std::pair<short, short>> first;
  } cases[] = {
      {false, {Container::wav, 16}, {{0, 0}, {4000, 0}, {-8000, -8000}}},
      {true, {Container::flac, 24}, {{8000, 8000}, {8000, 8000}, {-8000, -8000}}},
  };
  for (const auto& c : cases) {
    const QString extension = c.kind.container == Container::flac ? "flac" : "wav";
    // waitFor runs the export coroutine to its end; it answers true when every stem was written.
    ASSERT_TRUE(QCoro::waitFor(service_->exportStems(tracks(), 1.0, c.dry, c.kind, paths(extension),
                                                     std::make_shared<WorkProgress>())));
    for (std::size_t i = 0; i < 3; ++i) {
      const QString path = paths(extension)[i];
      const ReadBack file = readBack(path);
      EXPECT_EQ(file.format & SF_FORMAT_TYPEMASK, c.kind.container == Container::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV);
      EXPECT_EQ(file.frames, 3000) << path.toStdString();
      ASSERT_EQ(file.samples.size(), 6000u);
      EXPECT_EQ(file.samples[0], c.first[i].first) << path.toStdString();
      EXPECT_EQ(file.samples[1], c.first[i].second) << path.toStdString();
      // After a shorter track's end: silence to the song's end.
      if (i != 1) EXPECT_EQ(file.samples.back(), 0) << path.toStdString();
    }
    const ReadBack muted = readBack(paths(extension)[0]);
    EXPECT_EQ(std::count(muted.samples.begin(), muted.samples.end(), 0), c.dry ? 4000 : 6000);
  }
}

TEST_F(StemExportTest, ACancelledExportAnswersFalse) {
  const auto cancelled = std::make_shared<WorkProgress>();
  cancelled->cancel();
  // A progress object cancelled before the start stops the export. An empty path list for tracks
  // that have audio is refused in the same way.
  EXPECT_FALSE(QCoro::waitFor(service_->exportStems(tracks(), 1.0, false, {}, paths("wav"), cancelled)));
  EXPECT_FALSE(QCoro::waitFor(service_->exportStems(tracks(), 1.0, false, {}, {}, std::make_shared<WorkProgress>())))
      << "a path for every track with audio";
}

}  // namespace
}  // namespace ostinel::project
