#include "mixer/given_files.h"

#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

class GivenFilesTest : public MixerTest {
 protected:
  void open(GivenFiles files) { run(openGivenFiles(mixer, view, std::move(files))); }
  bool saw(const std::string& event) const {
    return std::find(view.events.begin(), view.events.end(), event) != view.events.end();
  }
  FakeProjectView view;
};

// The project loads as LOAD loads it, without asking for a file; then each audio file takes
// the first track that has no audio.
TEST_F(GivenFilesTest, TheProjectLoadsAsLoadDoesThenAudioFillsTheFreeTracks) {
  const QString base = "/docs/session_1";
  project::ProjectDocument doc;
  doc.bpm = 96;
  for (int id = 0; id < 8; ++id)
    doc.tracks.push_back({id, QString("Track %1").arg(id + 1), 1.0, 0.0, false, false, {}, 0});
  doc.tracks[0].audioFilePath = base + "/guitar.wav";
  doc.tracks[2].audioFilePath = base + "/bass.wav";
  projects.toLoad.project = project::LoadedProject{doc, base};
  playback.addSound(base + "/guitar.wav", 10s);
  playback.addSound(base + "/bass.wav", 10s);
  playback.addSound("/music/take.wav", 3s);
  playback.addSound("/music/drums.flac", 20s);

  open({.project = "/projects/song.otx", .audioFiles = {"/music/take.wav", "/music/drums.flac"}});

  EXPECT_EQ(projects.calls, std::vector<std::string>{"load /projects/song.otx"});
  EXPECT_FALSE(saw("open project")) << "no dialog for a given project";
  EXPECT_TRUE(saw("message Project loaded successfully 4000"));
  EXPECT_EQ(mixer.store().state().bpm, 96);
  EXPECT_EQ(track(0).audioFilePath, base + "/guitar.wav");
  EXPECT_EQ(track(1).audioFilePath, "/music/take.wav");
  EXPECT_EQ(track(1).name, "take.wav");
  EXPECT_EQ(track(2).audioFilePath, base + "/bass.wav");
  EXPECT_EQ(track(3).audioFilePath, "/music/drums.flac");
  EXPECT_TRUE(track(3).hasAudio());
  EXPECT_EQ(mixer.store().state().maxDuration, 20s);
  EXPECT_FALSE(track(4).hasAudio());
}

// A project that fails says so as LOAD would; a file that cannot be loaded or finds no free
// track is named in a message, and the files around it still load.
TEST_F(GivenFilesTest, FailuresAreReportedAndTheOtherFilesStillLoad) {
  projects.toLoad.error = "The archive is damaged";
  for (int id : {0, 1, 2, 3, 4, 6, 7}) giveAudio(id, 1.0);
  playback.addSound("/music/ok.wav", 2s);
  playback.failReasons["/music/unreadable.wav"] = "the file is damaged (cut short)";
  std::vector<QString> notices;
  QObject::connect(&mixer.store(), &MixerStore::notice,
                   [&](const QString& text) { notices.push_back(text); });
  view.saveChoice = ProjectView::SaveChoice::dontSave;  // the tracks above are not saved

  open({.project = "/projects/broken.otx",
        .audioFiles = {"/music/unreadable.wav", "/music/ok.wav", "/music/late.wav"}});

  EXPECT_TRUE(saw("error Load Error: Failed to parse project data: The archive is damaged"));
  EXPECT_TRUE(printed("Load Error: Failed to parse project data: The archive is damaged"));
  // The file that does not load is named with the reason, by the loader itself.
  EXPECT_EQ(notices, std::vector<QString>{"Could not load unreadable.wav: the file is damaged (cut short)"});
  EXPECT_TRUE(printed("Could not load unreadable.wav: the file is damaged (cut short)"));
  EXPECT_EQ(track(5).audioFilePath, "/music/ok.wav");
  EXPECT_TRUE(saw("message No free track for late.wav 4000"));
  EXPECT_TRUE(printed("No free track for late.wav"));
}

}  // namespace
}  // namespace ostinel::testing
