#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "base/known_folders.h"
#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

class ProjectActions : public MixerTest {
 protected:
  QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
  }
  // Where the last save put its temporary archive.
  QString temporaryArchive() const { return projects.savedTo.empty() ? QString() : projects.savedTo.back(); }
  FakeProjectView view;
};

TEST_F(ProjectActions, SavingAddsTheExtensionCaseSensitivelyAndRemovesTheTemporaryArchive) {
  giveAudio(0, 1.0);
  mixer.setBpm(97);
  const std::pair<const char*, const char*> cases[] = {
      {"song", "song.otx"}, {"song.OTX", "song.OTX.otx"}, {"live.otx", "live.otx"}};
  for (auto [chosen, written] : cases) {
    view.fileAnswer = folders.path() + "/" + chosen;
    runToEnd(mixer.saveProject(view));
    EXPECT_EQ(readAll(folders.path() + "/" + written), "PK-archive") << written;
    EXPECT_EQ(view.events.back(), "message Project saved to " + (folders.path() + "/" + written).toStdString() + " 4000");
    EXPECT_FALSE(QFile::exists(temporaryArchive()));
  }
  EXPECT_EQ(view.events[2], "save Save Project project.otx project");
  ASSERT_FALSE(projects.saved.empty());
  EXPECT_EQ(projects.saved.back().bpm, 97);
  EXPECT_EQ(projects.saved.back().tracks.size(), 8u);
  EXPECT_EQ(projects.saved.back().tracks[0].audioFilePath, track(0).audioFilePath);

  view.events.clear();
  view.fileAnswer = std::nullopt;  // cancelled
  runToEnd(mixer.saveProject(view));
  EXPECT_FALSE(QFile::exists(temporaryArchive()));
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"progress", "progress done", "save Save Project project.otx project"}));
}

// Every save went through one fixed "temp_project.otx" in the shared temporary folder, which
// two running copies (or two users) collide on; and a failed copy could leave a half-written
// file beside the user's target, or the target itself half replaced.
TEST_F(ProjectActions, SavesNeverShareATemporaryAndAFailedCopyLeavesTheTargetAsItWas) {
  MixerNotifier other(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
  view.fileAnswer = folders.path() + "/a.otx";
  runToEnd(mixer.saveProject(view));
  runToEnd(other.saveProject(view));
  runToEnd(mixer.saveProject(view));
  ASSERT_EQ(projects.savedTo.size(), 3u);
  EXPECT_EQ(QSet<QString>(projects.savedTo.begin(), projects.savedTo.end()).size(), 3)
      << "never the same path";
  for (const QString& path : projects.savedTo) {
    EXPECT_FALSE(path.startsWith(known_folders::temporary())) << path.toStdString();
    EXPECT_TRUE(path.startsWith(known_folders::applicationSupport() + "/")) << path.toStdString();
    EXPECT_FALSE(QFile::exists(path));
  }

  // The target cannot be replaced (it is a folder): it stays, and nothing is left beside it.
  const QString target = folders.path() + "/out/song.otx";
  QDir().mkpath(target);
  view.fileAnswer = target;
  view.events.clear();
  runToEnd(mixer.saveProject(view));
  ASSERT_EQ(view.events.size(), 6u);
  EXPECT_TRUE(view.events.back().starts_with("error Save Error: Cannot write " + target.toStdString()))
      << view.events.back();
  EXPECT_TRUE(QFileInfo(target).isDir());
  EXPECT_EQ(QDir(folders.path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"song.otx"});
}

TEST_F(ProjectActions, SaveFailuresReachTheConsoleAndAnErrorDialogWhileTheViewIsShown) {
  projects.saveWorks = false;
  runToEnd(mixer.saveProject(view));
  EXPECT_TRUE(printed("Save Error: Failed to generate project file"));
  EXPECT_EQ(view.events, (std::vector<std::string>{"progress", "progress done",
                                                   "error Save Error: Failed to generate project file"}));

  projects.saveWorks = true;
  view.events.clear();
  view.fileAnswer = folders.path() + "/no/such/folder/song";
  view.shown = false;  // closed meanwhile: nothing is shown over it
  runToEnd(mixer.saveProject(view));
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"progress", "progress done", "save Save Project project.otx project"}));
  const auto lines = console.lines();
  EXPECT_TRUE(lines.back().starts_with("Save Error: Cannot write ")) << lines.back();
}

TEST_F(ProjectActions, LoadingInstallsTheProjectsTracksTempoAndSounds) {
  const QString base = known_folders::documents() + "/session_1";
  project::ProjectDocument doc;
  doc.bpm = 88;
  doc.tracks.push_back({0, "Guitar", 0.5, -0.25, true, false, base + "/take.wav", 30});
  doc.tracks.push_back({1, "Empty", 1.0, 0.0, false, true, std::nullopt, 0});
  doc.tracks.push_back({2, "Gone", 1.0, 0.0, false, false, base + "/missing.wav", 0});
  projects.toLoad.project = project::LoadedProject{doc, base};
  const auto take = playback.addSound(base + "/take.wav", 12s);
  mixer.setMetronomeMode(MetronomeMode::visual);
  mixer.toggleRecArm(1);
  giveAudio(4, 1.0);
  run(mixer.togglePlay());

  view.fileAnswer = "/projects/song.otx";
  run(mixer.loadProject(view));
  const MixerState& s = mixer.state();
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[0].name, "Guitar");
  EXPECT_EQ(s.tracks[0].source, take);
  EXPECT_EQ(s.tracks[0].latencyCorrection, 30);
  EXPECT_TRUE(s.tracks[0].isMuted);
  EXPECT_FALSE(s.tracks[1].audioFilePath || s.tracks[1].isRecArmed);
  EXPECT_EQ(s.tracks[2].audioFilePath, base + "/missing.wav");
  EXPECT_FALSE(s.tracks[2].hasAudio());
  EXPECT_FALSE(s.isPlaying);
  EXPECT_EQ(s.bpm, 88);
  EXPECT_EQ(metronome.bpm_, 88);
  EXPECT_EQ(s.maxDuration, 12s);
  EXPECT_EQ(s.metronomeMode, MetronomeMode::visual) << "other settings stay";
  EXPECT_EQ(view.events.back(), "message Project loaded successfully 4000");
}

TEST_F(ProjectActions, AFailedLoadChangesNothingAndSaysWhy) {
  const MixerState before = mixer.state();
  view.fileAnswer = "/projects/broken.otx";
  projects.toLoad.error = "The archive is damaged";
  run(mixer.loadProject(view));
  EXPECT_EQ(mixer.state(), before);
  EXPECT_TRUE(printed("Load Error: Failed to parse project data: The archive is damaged"));
  EXPECT_EQ(view.events.back(), "error Load Error: Failed to parse project data: The archive is damaged");

  view.events.clear();
  view.fileAnswer = std::nullopt;
  run(mixer.loadProject(view));
  EXPECT_EQ(view.events, std::vector<std::string>{"open project"});
}

TEST_F(ProjectActions, ExportNeedsAudioAndAFormat) {
  run(mixer.exportProject(view));
  EXPECT_EQ(view.events, std::vector<std::string>{"info Export: You need at least one recorded track to export."});

  giveAudio(0, 1.0);
  view.events.clear();
  view.formatAnswer = std::nullopt;  // clicked outside the chooser
  run(mixer.exportProject(view));
  EXPECT_EQ(view.events, std::vector<std::string>{"format"});
  EXPECT_TRUE(projects.calls.empty());
}

TEST_F(ProjectActions, ExportAsksForTheMixdownWithTheMasterAndKeepsAnExtensionInAnyCase) {
  // One track or several: the export mixes what playback sounds (the service copies a lone
  // file only when the mix would not change it).
  struct Case {
    int tracksWithAudio;
    double master;
    const char* format;
    const char* chosen;
    const char* call;
    const char* written;
  };
  const Case cases[] = {
      {1, 1.0, "wav", "mix.WAV", "mixdown wav 8 master 1.000000", "mix.WAV"},
      {1, 0.5, "mp3", "mix", "mixdown mp3 8 master 0.500000", "mix.mp3"},
      {2, 0.25, "wav", "both", "mixdown wav 8 master 0.250000", "both.wav"},
      {2, 1.0, "mp3", "both.Mp3", "mixdown mp3 8 master 1.000000", "both.Mp3"},
  };
  for (const Case& c : cases) {
    SandboxedFolders sandbox;
    FakePlayback engine;
    FakeProjectService service;
    MixerNotifier m(MixerServices{engine, metronome, recorder, scheduler, picker, service});
    for (int id = 0; id < c.tracksWithAudio; ++id) {
      picker.answer = QStringLiteral("/music/track%1.wav").arg(id);
      engine.addSound(*picker.answer, 1s);
      run(m.loadTrackFile(id));
    }
    m.setMasterVolume(c.master);
    FakeProjectView v;
    v.formatAnswer = QString(c.format);
    v.fileAnswer = sandbox.path() + "/" + c.chosen;
    run(m.exportProject(v));
    EXPECT_EQ(service.calls, std::vector<std::string>{c.call});
    const QString written = sandbox.path() + "/" + c.written;
    EXPECT_EQ(readAll(written), "encoded") << c.written;
    EXPECT_EQ(
        v.events,
        (std::vector<std::string>{
            "format", std::string("save Export Mixdown (") + c.format + ") mixdown." + c.format + " audio",
            "progress", "progress done", "message Exported to " + written.toStdString() + " 4000"}));
    EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden), QStringList{c.written})
        << "the mix went into a new file beside the target, renamed over it";
  }
}

TEST_F(ProjectActions, AnExportThatProducesNothingSaysSo) {
  giveAudio(0, 1.0);
  giveAudio(1, 1.0);
  projects.result = std::nullopt;
  view.formatAnswer = "mp3";
  view.fileAnswer = folders.path() + "/mix.mp3";
  run(mixer.exportProject(view));
  EXPECT_EQ(view.events, (std::vector<std::string>{"format", "save Export Mixdown (mp3) mixdown.mp3 audio",
                                                   "progress", "progress done",
                                                   "message Export failed (Mixing/Encoding error) 4000"}));
  EXPECT_FALSE(QFile::exists(view.fileAnswer.value()));
  EXPECT_FALSE(QFile::exists(projects.exportedInto.back()));
}

// Cancelling any long operation leaves nothing of it behind, keeps a file it would have
// replaced as it was, and says nothing.
TEST_F(ProjectActions, CancelledExportsSavesAndLoadsLeaveNothingAndKeepTheOldFile) {
  giveAudio(0, 1.0);
  giveAudio(1, 1.0);
  view.cancelProgress = true;
  const QString target = folders.path() + "/mix.wav";
  {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old mix");
  }
  view.formatAnswer = "wav";
  view.fileAnswer = target;
  run(mixer.exportProject(view));
  EXPECT_EQ(readAll(target), "the old mix");
  EXPECT_EQ(QDir(folders.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mix.wav"});
  EXPECT_EQ(view.events.back(), "progress done");

  view.events.clear();
  view.fileAnswer = folders.path() + "/song.otx";
  runToEnd(mixer.saveProject(view));
  EXPECT_EQ(view.events, (std::vector<std::string>{"progress", "progress done"}))
      << "no file dialog, no error";
  EXPECT_FALSE(QFile::exists(temporaryArchive()));
  EXPECT_FALSE(QFile::exists(folders.path() + "/song.otx"));

  view.events.clear();
  const MixerState before = mixer.state();
  projects.toLoad.error = "Cancelled";
  run(mixer.loadProject(view));
  EXPECT_EQ(mixer.state(), before);
  EXPECT_EQ(view.events, (std::vector<std::string>{"open project", "progress", "progress done"}));
  EXPECT_FALSE(printed("Load Error: Failed to parse project data: Cancelled"));
}

}  // namespace
}  // namespace ostinel::testing
