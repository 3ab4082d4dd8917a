/*
 * Drives the project side of the mixer controller against fakes: saving, loading, tracking unsaved
 * changes, offering to save, exporting a mixdown and exporting one file per track. Each test
 * checks what the fakes recorded and also the real files left in the sandboxed folder.
 * FakeProjectView answers each dialog from fields set before the call, such as fileAnswer,
 * saveChoice, formatAnswer, clipAnswer, tracksAnswer, replaceAnswer and cancelProgress. It logs
 * each request as a string in events, so tests compare the exact order of dialogs.
 * FakeProjectService keeps its calls, the documents it saved and its temporary archive paths.
 * Saves go through runToEnd because they wait for a worker copy; the other operations end within
 * run.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "base/known_folders.h"
#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

// Adds a view and two helpers to the controller fixture.
class ProjectActions : public MixerTest {
 protected:
  // A folder or a missing path gives an empty string, so a comparison with the expected content
  // fails instead of throwing.
  QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
  }
  // Where the last save put its temporary archive.
  QString temporaryArchive() const { return projects.savedTo.empty() ? QString() : projects.savedTo.back(); }
  // Used by tests that work on the fixture's controller; tests that build their own controller
  // also build their own view.
  FakeProjectView view;
};

// giveAudio gives the project audio, so there is something to save.
TEST_F(ProjectActions, SavingAddsTheExtensionCaseSensitivelyAndRemovesTheTemporaryArchive) {
  giveAudio(0, 1.0);
  mixer.project().setBpm(97);
  // The extension check is case-sensitive: "song" gets ".otx", "song.OTX" gets another ".otx"
  // appended, and "live.otx" is kept as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"song", "song.otx"}, {"song.OTX", "song.OTX.otx"}, {"live.otx", "live.otx"}};
  for (auto [chosen, written] : cases) {
    view.fileAnswer = folders.path() + "/" + chosen;
    runToEnd(mixer.project().saveProjectAs(view));
    // The fake service's archive content reaches the chosen file, so the copy really took place.
    EXPECT_EQ(readAll(folders.path() + "/" + written), "PK-archive") << written;
    EXPECT_EQ(view.events.back(),
              "message Project saved to " + (folders.path() + "/" + written).toStdString() + " 4000");
    // After each save, the temporary archive the service wrote is gone again.
    EXPECT_FALSE(QFile::exists(temporaryArchive()));
  }
  // Events accumulate across the three cases, and index 2 is the first case's file dialog:
  // progress opens and closes before the dialog, which suggests "project.otx".
  EXPECT_EQ(view.events[2], "save Save Project project.otx project");
  ASSERT_FALSE(projects.saved.empty());
  EXPECT_EQ(projects.saved.back().bpm, 97);
  EXPECT_EQ(projects.saved.back().tracks.size(), 8u);
  // The saved document keeps track 0's file path exactly as the state holds it.
  EXPECT_EQ(projects.saved.back().tracks[0].audioFilePath, track(0).audioFilePath);

  view.events.clear();
  // A cancelled file dialog ends the save: after the dialog nothing more is logged, and no archive
  // stays behind.
  view.fileAnswer = std::nullopt;  // cancelled
  runToEnd(mixer.project().saveProjectAs(view));
  EXPECT_FALSE(QFile::exists(temporaryArchive()));
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"progress", "progress done", "save Save Project project.otx project"}));
}

// Every save went through one fixed "temp_project.otx" in the shared temporary folder, which
// two running copies (or two users) collide on; and a failed copy could leave a half-written
// file beside the user's target, or the target itself half replaced.
TEST_F(ProjectActions, SavesNeverShareATemporaryAndAFailedCopyLeavesTheTargetAsItWas) {
  // A second controller over the same fakes; its save must not pick the path the first controller
  // uses.
  MixerNotifier other(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
  view.fileAnswer = folders.path() + "/a.otx";
  runToEnd(mixer.project().saveProject(view));
  runToEnd(other.project().saveProject(view));
  // The project now has its own file, so saveProject writes there without showing a dialog.
  runToEnd(mixer.project().saveProject(view));  // into a.otx again, without asking
  ASSERT_EQ(projects.savedTo.size(), 3u);
  // Two controllers and a repeated save give three different temporary paths.
  EXPECT_EQ(QSet<QString>(projects.savedTo.begin(), projects.savedTo.end()).size(), 3)
      << "never the same path";
  for (const QString& path : projects.savedTo) {
    // Temporary archives sit under the application-support folder, not under the system's
    // temporary folder, and each is removed after its save.
    EXPECT_FALSE(path.startsWith(known_folders::temporary())) << path.toStdString();
    EXPECT_TRUE(path.startsWith(known_folders::applicationSupport() + "/")) << path.toStdString();
    EXPECT_FALSE(QFile::exists(path));
  }

  // The target cannot be replaced (it is a folder): it stays, and nothing is left beside it.
  const QString target = folders.path() + "/out/song.otx";
  // A folder at the target path makes the final replace fail.
  QDir().mkpath(target);
  view.fileAnswer = target;
  view.events.clear();
  runToEnd(mixer.project().saveProjectAs(view));
  // Six events: the two progress pairs, the file dialog, and the error at the end.
  ASSERT_EQ(view.events.size(), 6u);
  EXPECT_TRUE(view.events.back().starts_with("error Save Error: Cannot write " + target.toStdString()))
      << view.events.back();
  EXPECT_TRUE(QFileInfo(target).isDir());
  // Hidden is included so that a dot-named leftover would also count; only the folder is found.
  EXPECT_EQ(QDir(folders.path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"song.otx"});
}

TEST_F(ProjectActions, SaveFailuresReachTheConsoleAndAnErrorDialogWhileTheViewIsShown) {
  // The service cannot build the archive, so the save ends before any file dialog.
  projects.saveWorks = false;
  runToEnd(mixer.project().saveProject(view));
  EXPECT_TRUE(printed("Save Error: Failed to generate project file"));
  // A new project's save fails here before it asks for a file: only progress and the error are
  // logged.
  EXPECT_EQ(view.events, (std::vector<std::string>{"progress", "progress done",
                                                   "error Save Error: Failed to generate project file"}));

  projects.saveWorks = true;
  view.events.clear();
  // A path inside a missing folder makes the copy fail after the dialog.
  view.fileAnswer = folders.path() + "/no/such/folder/song";
  view.shown = false;  // closed meanwhile: nothing is shown over it
  runToEnd(mixer.project().saveProject(view));
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"progress", "progress done", "save Save Project project.otx project"}));
  const auto lines = console.lines();
  // With the view hidden, the error is logged to the console only; the view records no error.
  EXPECT_TRUE(lines.back().starts_with("Save Error: Cannot write ")) << lines.back();
}

TEST_F(ProjectActions, LoadingInstallsTheProjectsTracksTempoAndSounds) {
  const QString base = known_folders::documents() + "/session_1";
  project::ProjectDocument doc;
  doc.bpm = 88;
  // Track 0 points at a sound that exists, track 1 has no file, and track 2 points at a file with
  // no sound.
  doc.tracks.push_back({0, "Guitar", 0.5, -0.25, true, false, base + "/take.wav", 30});
  doc.tracks.push_back({1, "Empty", 1.0, 0.0, false, true, std::nullopt, 0});
  doc.tracks.push_back({2, "Gone", 1.0, 0.0, false, false, base + "/missing.wav", 0});
  doc.masterVolume = 0.4;
  doc.beatsPerBar = 3;
  doc.countInBeats = 2;
  doc.countInBars = 1;
  doc.metronomeMode = project::MetronomeSetting::visual;
  doc.metronomeVolume = 0.9;
  // The load answers with this document and with base as the folder its files are resolved
  // against.
  projects.toLoad.project = project::LoadedProject{doc, base};
  // Only take.wav is known to playback, so track 2 keeps its path but has no audio.
  const auto take = playback.addSound(base + "/take.wav", 12s);
  // The state set here is what the load must replace: metronome mode, an armed track, audio on
  // track 4 and running playback. The latency correction set here must survive the load.
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  run(mixer.takes().setGlobalLatencyCorrection(17));
  mixer.takes().toggleRecArm(1);
  giveAudio(4, 1.0);
  run(mixer.transport().togglePlay());

  view.fileAnswer = "/projects/song.otx";
  // giveAudio left unsaved changes, so the load first asks; dontSave lets it go on.
  view.saveChoice = ProjectView::SaveChoice::dontSave;
  run(mixer.project().loadProject(view));
  const MixerState& s = mixer.store().state();
  // The document's three tracks replace all eight tracks.
  ASSERT_EQ(s.tracks.size(), 3u);
  EXPECT_EQ(s.tracks[0].name, "Guitar");
  // The track takes the sound playback already holds for that path.
  EXPECT_EQ(s.tracks[0].source, take);
  EXPECT_EQ(s.tracks[0].latencyCorrection, 30);
  EXPECT_TRUE(s.tracks[0].isMuted);
  EXPECT_FALSE(s.tracks[1].audioFilePath || s.tracks[1].isRecArmed);
  EXPECT_EQ(s.tracks[2].audioFilePath, base + "/missing.wav");
  EXPECT_FALSE(s.tracks[2].hasAudio());
  // Loading stops playback.
  EXPECT_FALSE(s.isPlaying);
  EXPECT_EQ(s.bpm, 88);
  // Tempo, beats per bar, mode and volume reach the metronome fake, not only the state.
  EXPECT_EQ(metronome.bpm_, 88);
  // The mix length comes from the 12 s take, the only track with a sound.
  EXPECT_EQ(s.maxDuration, 12s);
  EXPECT_EQ(s.masterVolume, 0.4);
  EXPECT_EQ(s.beatsPerBar, 3);
  EXPECT_EQ(metronome.beats_, 3);
  EXPECT_EQ(s.countInBeats, 2);
  EXPECT_EQ(s.countInBars, 1);
  // With both set, the bar count wins: one bar of 3 beats gives 3 clicks, not the 2 beats.
  EXPECT_EQ(s.countInClicks(), 3) << "a bar of 3/4";
  EXPECT_EQ(s.metronomeMode, MetronomeMode::visual);
  EXPECT_TRUE(metronome.visualOnly);
  EXPECT_EQ(s.metronomeVolume, 0.9);
  EXPECT_EQ(metronome.volume_, 0.9);
  EXPECT_EQ(s.globalLatencyCorrection, 17) << "the system's settings stay";
  EXPECT_EQ(view.events.back(), "message Project loaded successfully 4000");
  // A freshly loaded project is clean and takes the stem of its file name.
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
  EXPECT_EQ(mixer.project().projectName(), "song");

  // A document from before the mix was saved gives the mix its starting values.
  project::ProjectDocument old;
  // Only the tempo is set; the fields left at their defaults load as MixerState::initial() values,
  // and countInBars loads as 0.
  old.bpm = 100;
  projects.toLoad.project = project::LoadedProject{old, base};
  view.fileAnswer = "/projects/old.otx";
  run(mixer.project().loadProject(view));
  const MixerState start = MixerState::initial();
  EXPECT_EQ(mixer.store().state().masterVolume, start.masterVolume);
  EXPECT_EQ(mixer.store().state().beatsPerBar, start.beatsPerBar);
  EXPECT_EQ(mixer.store().state().countInBeats, start.countInBeats);
  EXPECT_EQ(mixer.store().state().countInBars, 0);
  EXPECT_EQ(mixer.store().state().metronomeMode, start.metronomeMode);
  EXPECT_EQ(mixer.store().state().metronomeVolume, start.metronomeVolume);
}

TEST_F(ProjectActions, SavingWritesTheWholeMix) {
  // Each of these changes must appear in the saved document.
  mixer.mix().setMasterVolume(0.7);
  mixer.project().setBeatsPerBar(6);
  mixer.project().setCountInBeats(4);
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  mixer.project().setMetronomeVolume(0.3);
  view.fileAnswer = folders.path() + "/mix.otx";
  runToEnd(mixer.project().saveProject(view));
  ASSERT_EQ(projects.saved.size(), 1u);
  const project::ProjectDocument& saved = projects.saved.back();
  EXPECT_EQ(saved.masterVolume, 0.7);
  EXPECT_EQ(saved.beatsPerBar, 6);
  EXPECT_EQ(saved.countInBeats, 4);
  EXPECT_EQ(saved.metronomeMode, project::MetronomeSetting::audio);
  EXPECT_EQ(saved.metronomeVolume, 0.3);
}

// The loop goes into the project and comes back with it, on or off; a project saved
// without a loop (or before loops were kept) loads with none, whatever was set before.
TEST_F(ProjectActions, TheLoopIsSavedAndLoadedWithTheProject) {
  // Gives track 0 a 10 s sound before the loop is set.
  giveAudio(0, 10.0);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    mixer.transport().setLoopRange(FrameRange{48'000, 96'000});
    mixer.transport().setLoopOn(on);
    view.fileAnswer = folders.path() + "/loop.otx";
    runToEnd(mixer.project().saveProjectAs(view));
    ASSERT_FALSE(projects.saved.empty());
    const project::ProjectDocument saved = projects.saved.back();
    EXPECT_EQ(saved.loop, (project::ProjectLoop{48'000, 96'000, on}));

    // resetAll clears the loop, so after the load below any loop that shows up came from the
    // document.
    run(mixer.project().resetAll());
    EXPECT_EQ(mixer.store().state().loopRange, std::nullopt);
    projects.toLoad.project = project::LoadedProject{saved, folders.path()};
    // The path is passed in, so no open dialog is shown; after resetAll nothing is unsaved, so
    // nothing is asked.
    run(mixer.project().loadProject(view, folders.path() + "/loop.otx"));
    EXPECT_EQ(mixer.store().state().loopRange, (FrameRange{48'000, 96'000}));
    EXPECT_EQ(mixer.store().state().isLoopOn, on);
    EXPECT_FALSE(mixer.project().hasUnsavedChanges());

    // A copy of the saved document without its loop stands for a document that never had one.
    project::ProjectDocument old = saved;
    old.loop = std::nullopt;
    projects.toLoad.project = project::LoadedProject{old, folders.path()};
    run(mixer.project().loadProject(view, folders.path() + "/old.otx"));
    EXPECT_EQ(mixer.store().state().loopRange, std::nullopt);
    EXPECT_FALSE(mixer.store().state().isLoopOn);
    EXPECT_FALSE(mixer.project().hasUnsavedChanges());
  }
}

// Every change the project would keep makes it unsaved; what it does not keep (arming, the
// position, the input, the system's latency) does not.
TEST_F(ProjectActions, AProjectKnowsWhenItHoldsUnsavedChanges) {
  const struct {
    const char* name;
    std::function<void(MixerNotifier&)> change;
    bool unsaved;
  } cases[] = {
      {"a take",
       [](MixerNotifier& m) {
         // Arm, then record twice: once to start the take and once to stop it.
         m.takes().toggleRecArm(0);
         run(m.takes().toggleRecord());
         run(m.takes().toggleRecord());
       },
       true},
      {"a take still running",
       [](MixerNotifier& m) {
         // A take that is started but not stopped already counts as a change.
         m.takes().toggleRecArm(0);
         run(m.takes().toggleRecord());
       },
       true},
      {"a loaded file", [](MixerNotifier& m) { run(m.project().loadTrackFile(2, QString("/music/a.wav"))); },
       true},
      {"a fader", [](MixerNotifier& m) { m.mix().updateVolume(1, 0.5); }, true},
      {"a pan", [](MixerNotifier& m) { m.mix().updatePan(1, -0.5); }, true},
      {"a mute", [](MixerNotifier& m) { m.mix().toggleMute(1); }, true},
      {"a solo", [](MixerNotifier& m) { m.mix().toggleSolo(1); }, true},
      {"the master", [](MixerNotifier& m) { m.mix().setMasterVolume(0.5); }, true},
      {"the tempo", [](MixerNotifier& m) { m.project().setBpm(99); }, true},
      {"the time signature", [](MixerNotifier& m) { m.project().cycleTimeSignature(); }, true},
      {"the count-in", [](MixerNotifier& m) { m.project().cycleCountIn(); }, true},
      {"the metronome mode", [](MixerNotifier& m) { m.project().setMetronomeMode(MetronomeMode::visual); },
       true},
      {"the metronome volume", [](MixerNotifier& m) { m.project().setMetronomeVolume(0.1); }, true},
      {"the loop",
       [](MixerNotifier& m) {
         m.transport().setLoopRange(FrameRange{100, 200});
       },
       true},
      {"a fader moved and back",
       [](MixerNotifier& m) {
         // The fader returns to its starting 1.0, and the project is clean again, so simply making
         // a change does not set the flag.
         m.mix().updateVolume(1, 0.5);
         m.mix().updateVolume(1, 1.0);
       },
       false},
      {"arming", [](MixerNotifier& m) { m.takes().toggleRecArm(3); }, false},
      {"the input",
       [](MixerNotifier& m) {
         m.takes().setInputDevice(AudioInputDevice{"a", "A"});
       },
       false},
      {"the latency", [](MixerNotifier& m) { run(m.takes().setGlobalLatencyCorrection(20)); }, false},
      {"a reset", [](MixerNotifier& m) { run(m.project().resetAll()); }, false},
  };
  // The sound for the "a loaded file" case, so its load finds audio.
  playback.addSound("/music/a.wav", 2s);
  for (const auto& c : cases) {
    // A fresh controller per case keeps changes from adding up; the fakes are shared.
    MixerNotifier m(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
    int told = 0;
    QObject::connect(&m.project(), &Project::projectStatusChanged, [&] { ++told; });
    EXPECT_FALSE(m.project().hasUnsavedChanges()) << c.name;
    EXPECT_EQ(m.project().projectName(), "Untitled");
    // Moving the clock 1 s per case gives each recording its own file name.
    scheduler.advance(1000ms);  // every take its own file
    c.change(m);
    EXPECT_EQ(m.project().hasUnsavedChanges(), c.unsaved) << c.name;
    // The title follows the status, so each change that makes the project unsaved must signal at
    // least once.
    if (c.unsaved) EXPECT_GT(told, 0) << "the title follows: " << c.name;
    // Ends a running take or playback before the next case.
    run(m.transport().stop());
  }
}

// Save goes into the project's own file without asking; a new project asks as Save As does;
// Save As always asks. Each makes the project clean and names it after its file; Reset All
// starts a new one.
TEST_F(ProjectActions, SaveKeepsTheProjectsFileSaveAsAsksAndBothMakeItClean) {
  giveAudio(0, 1.0);
  // Loading a file into a track already makes a new project unsaved.
  EXPECT_TRUE(mixer.project().hasUnsavedChanges());
  view.fileAnswer = folders.path() + "/song";
  // A new project asks for its file; the answer "song" gets ".otx" added.
  runToEnd(mixer.project().saveProject(view));
  EXPECT_EQ(mixer.project().projectPath(), folders.path() + "/song.otx");
  EXPECT_EQ(mixer.project().projectName(), "song");
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());

  mixer.mix().toggleMute(0);
  run(mixer.project().clearTrack(0));
  EXPECT_TRUE(mixer.project().hasUnsavedChanges());
  view.events.clear();
  view.fileAnswer = folders.path() + "/elsewhere.otx";  // not asked for
  runToEnd(mixer.project().saveProject(view));
  // No dialog appears: the save goes into song.otx, not into the elsewhere.otx the view would have
  // offered.
  EXPECT_EQ(view.events,
            (std::vector<std::string>{
                "progress", "progress done", "progress", "progress done",
                "message Project saved to " + (folders.path() + "/song.otx").toStdString() + " 4000"}));
  EXPECT_FALSE(QFile::exists(folders.path() + "/elsewhere.otx"));
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());

  view.events.clear();
  // Save As asks even though the project has a file, and takes the view's answer elsewhere.otx.
  runToEnd(mixer.project().saveProjectAs(view));
  EXPECT_EQ(view.events[2], "save Save Project project.otx project");
  EXPECT_EQ(mixer.project().projectName(), "elsewhere");

  mixer.project().setBpm(100);
  // Resetting after a change drops the file, names the project Untitled and leaves it clean.
  run(mixer.project().resetAll());
  EXPECT_EQ(mixer.project().projectPath(), std::nullopt);
  EXPECT_EQ(mixer.project().projectName(), "Untitled");
  EXPECT_FALSE(mixer.project().hasUnsavedChanges());
}

// Before unsaved changes are thrown away the musician is asked; the caller goes on only
// after "Don't Save" or a save that happened.
TEST_F(ProjectActions, OfferingToSaveGoesOnOnlyWhenNothingIsLost) {
  using Choice = ProjectView::SaveChoice;
  const struct {
    const char* name;
    bool ownFile;  // the project was saved before (Save needs no dialog)
    Choice choice;
    // The answer to the file dialog when the project has no file yet; nullopt cancels that dialog.
    std::optional<QString> dialogAnswer;
    bool saveWorks;
    bool goesOn;
    bool asksForFile;
  } cases[] = {
      {"cancel", true, Choice::cancel, std::nullopt, true, false, false},
      {"don't save", true, Choice::dontSave, std::nullopt, true, true, false},
      {"save into its file", true, Choice::save, std::nullopt, true, true, false},
      {"save a new one", false, Choice::save, QString("new.otx"), true, true, true},
      {"save a new one, dialog cancelled", false, Choice::save, std::nullopt, true, false, true},
      {"save that fails", true, Choice::save, std::nullopt, false, false, false},
  };
  // Each case gets its own sandbox, service, controller and view, so earlier saves do not affect
  // it.
  for (const auto& c : cases) {
    SandboxedFolders sandbox;
    FakeProjectService service;
    MixerNotifier m(MixerServices{playback, metronome, recorder, scheduler, picker, service});
    FakeProjectView v;
    // A save beforehand gives the project a file named song, so a later Save needs no dialog.
    if (c.ownFile) {
      v.fileAnswer = sandbox.path() + "/song.otx";
      runToEnd(m.project().saveProjectAs(v));
    }
    // The change that makes offerToSave ask.
    m.project().setBpm(140);
    service.saveWorks = c.saveWorks;
    v.events.clear();
    v.saveChoice = c.choice;
    // The dialog answer is resolved inside this case's sandbox; with no answer, the dialog is
    // cancelled.
    v.fileAnswer = c.dialogAnswer ? std::optional(sandbox.path() + "/" + *c.dialogAnswer) : std::nullopt;
    std::optional<bool> goesOn;
    bool done = false;
    // The lambda takes its references as parameters, not captures, so they live in the coroutine
    // frame; the temporary lambda object is gone once this statement ends.
    async::detach([](MixerNotifier& asked, ProjectView& over, std::optional<bool>& out,
                     bool& finished) -> QCoro::Task<> {
      out = co_await asked.project().offerToSave(over);
      finished = true;
    }(m, v, goesOn, done));
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(goesOn, c.goesOn) << c.name;
    ASSERT_FALSE(v.events.empty()) << c.name;
    // The question names the project: its file stem, or Untitled.
    EXPECT_EQ(v.events.front(), c.ownFile ? "ask Save changes to song?" : "ask Save changes to Untitled?");
    const bool askedForFile = std::any_of(v.events.begin(), v.events.end(),
                                          [](const std::string& e) { return e.starts_with("save "); });
    EXPECT_EQ(askedForFile, c.asksForFile) << c.name;
    // The project ends clean only when the offer went on after a save; cancel, "Don't Save" and a
    // failed save all keep the changes.
    EXPECT_EQ(m.project().hasUnsavedChanges(), !(c.goesOn && c.choice == Choice::save)) << c.name;
  }

  // Nothing unsaved: nothing is asked.
  FakeProjectView quiet;
  std::optional<bool> goesOn;
  // With nothing unsaved the answer arrives at once: no event loop runs before goesOn is checked.
  async::detach([](MixerNotifier& asked, ProjectView& over, std::optional<bool>& out) -> QCoro::Task<> {
    out = co_await asked.project().offerToSave(over);
  }(mixer, quiet, goesOn));
  EXPECT_EQ(goesOn, true);
  EXPECT_TRUE(quiet.events.empty());
}

TEST_F(ProjectActions, LoadingOverUnsavedChangesAsksFirstAndCancelKeepsEverything) {
  giveAudio(0, 1.0);
  const MixerState before = mixer.store().state();
  // Cancelling at the question must stop the load before anything else happens.
  view.saveChoice = ProjectView::SaveChoice::cancel;
  view.fileAnswer = "/projects/song.otx";
  run(mixer.project().loadProject(view));
  EXPECT_EQ(view.events, std::vector<std::string>{"ask Save changes to Untitled?"});
  EXPECT_EQ(mixer.store().state(), before);
  // The service is never called, so no file was read.
  EXPECT_TRUE(projects.calls.empty());
}

TEST_F(ProjectActions, AFailedLoadChangesNothingAndSaysWhy) {
  const MixerState before = mixer.store().state();
  view.fileAnswer = "/projects/broken.otx";
  // The service's error text is shown after the "Failed to parse project data:" prefix, both on
  // the console and in an error dialog.
  projects.toLoad.error = "The archive is damaged";
  run(mixer.project().loadProject(view));
  EXPECT_EQ(mixer.store().state(), before);
  EXPECT_TRUE(printed("Load Error: Failed to parse project data: The archive is damaged"));
  EXPECT_EQ(view.events.back(), "error Load Error: Failed to parse project data: The archive is damaged");

  view.events.clear();
  // Nothing is unsaved, so cancelling the open dialog logs only that dialog.
  view.fileAnswer = std::nullopt;
  run(mixer.project().loadProject(view));
  EXPECT_EQ(view.events, std::vector<std::string>{"open project"});
}

TEST_F(ProjectActions, ExportNeedsAudioAndAFormat) {
  // With no audio on any track the export only informs; no format is asked.
  run(mixer.project().exportProject(view));
  EXPECT_EQ(view.events,
            std::vector<std::string>{"info Export: You need at least one recorded track to export."});

  giveAudio(0, 1.0);
  view.events.clear();
  view.formatAnswer = std::nullopt;  // clicked outside the chooser
  run(mixer.project().exportProject(view));
  EXPECT_EQ(view.events, std::vector<std::string>{"format"});
  // With the format chooser dismissed, the service is never called.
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
  // A chosen name that already ends in the format's extension, in any case, is kept; otherwise the
  // extension is appended. The master volume is passed to the mixdown.
  const Case cases[] = {
      {1, 1.0, "wav", "mix.WAV", "mixdown wav 16 8 master 1.000000 gain 1.000000", "mix.WAV"},
      {1, 0.5, "mp3", "mix", "mixdown mp3 16 8 master 0.500000 gain 1.000000", "mix.mp3"},
      {2, 0.25, "wav", "both", "mixdown wav 16 8 master 0.250000 gain 1.000000", "both.wav"},
      {2, 1.0, "mp3", "both.Mp3", "mixdown mp3 16 8 master 1.000000 gain 1.000000", "both.Mp3"},
      {2, 1.0, "flac", "both", "mixdown flac 16 8 master 1.000000 gain 1.000000", "both.flac"},
  };
  for (const Case& c : cases) {
    SandboxedFolders sandbox;
    FakePlayback engine;
    FakeProjectService service;
    // A new engine and service per case, so sounds and calls start empty.
    MixerNotifier m(MixerServices{engine, metronome, recorder, scheduler, picker, service});
    for (int id = 0; id < c.tracksWithAudio; ++id) {
      picker.answer = QStringLiteral("/music/track%1.wav").arg(id);
      engine.addSound(*picker.answer, 1s);
      run(m.project().loadTrackFile(id));
    }
    m.mix().setMasterVolume(c.master);
    FakeProjectView v;
    v.formatAnswer = exportAs(c.format);
    v.fileAnswer = sandbox.path() + "/" + c.chosen;
    run(m.project().exportProject(v));
    // A measuring pass with the master volume comes before each mixdown.
    EXPECT_EQ(service.calls, (std::vector<std::string>{
                                 "measure 8 master " + std::to_string(c.master), c.call}));
    const QString written = sandbox.path() + "/" + c.written;
    EXPECT_EQ(readAll(written), "encoded") << c.written;
    EXPECT_EQ(
        v.events,
        (std::vector<std::string>{
            "format", std::string("save Export Mixdown (") + c.format + ") mixdown." + c.format + " audio",
            "progress", "progress done",
            "message Exported to " + written.toStdString() +
                "\n−16.0 LUFS, true peak −1.5 dBTP, nothing clipped 8000"}));
    EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden), QStringList{c.written})
        << "the mix went into a new file beside the target, renamed over it";
  }
}

TEST_F(ProjectActions, AnExportThatProducesNothingSaysSo) {
  giveAudio(0, 1.0);
  giveAudio(1, 1.0);
  // The service gives no result, so measuring ends the export with a failure message and nothing
  // is written.
  projects.result = std::nullopt;
  view.formatAnswer = exportAs("mp3");
  view.fileAnswer = folders.path() + "/mix.mp3";
  run(mixer.project().exportProject(view));
  EXPECT_EQ(view.events, (std::vector<std::string>{"format", "save Export Mixdown (mp3) mixdown.mp3 audio",
                                                   "progress", "progress done",
                                                   "message Export failed (Mixing/Encoding error) 4000"}));
  EXPECT_FALSE(QFile::exists(view.fileAnswer.value()));
  EXPECT_TRUE(projects.exportedInto.empty()) << "the first pass found nothing to write";
  // No temporary file is left in the folder either.
  EXPECT_EQ(QDir(folders.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// A mix over full scale is not written before the musician has said what to do with it;
// a chosen loudness is reached without asking, never past the true-peak ceiling.
TEST_F(ProjectActions, AClippingMixIsOfferedALowerMasterOrNormalizingBeforeItIsWritten) {
  struct Case {
    ProjectView::ClipChoice answer;
    std::optional<double> target;  // chosen in the format dialog
    std::vector<std::string> calls;
    double masterAfter;
  };
  // The fake mix: peak 2.0 (6 dB over), 1234 samples over, -20 LUFS and -6 dBTP when measured.
  const Case cases[] = {
      {ProjectView::ClipChoice::exportAnyway, {},
       {"measure 8 master 0.800000", "mixdown wav 24 8 master 0.800000 gain 1.000000"}, 0.8},
      {ProjectView::ClipChoice::lowerMaster, {},
       {"measure 8 master 0.800000", "mixdown wav 24 8 master 0.399960 gain 1.000000"}, 0.39996},
      // -14 LUFS wants +6 dB, the ceiling of -1 dBTP allows +5 dB only.
      {ProjectView::ClipChoice::normalize, {},
       {"measure 8 master 0.800000", "measure 8 master 0.800000 loudness",
        "mixdown wav 24 8 master 0.800000 gain 1.778279"}, 0.8},
      {ProjectView::ClipChoice::cancel, {}, {"measure 8 master 0.800000"}, 0.8},
      // A chosen target asks nothing: -23 LUFS is 3 dB down.
      {ProjectView::ClipChoice::cancel, -23.0,
       {"measure 8 master 0.800000 loudness", "mixdown wav 24 8 master 0.800000 gain 0.707946"}, 0.8},
  };
  // Each case builds its own engine and service, so the fake's measurements start the same.
  for (const Case& c : cases) {
    SandboxedFolders sandbox;
    FakePlayback engine;
    FakeProjectService service;
    // The fake reports a peak of 2.0 with 1234 clipped samples, which starts the clipping
    // question.
    service.measured.clippedSamples = 1234;
    service.measured.peak = 2.0;
    MixerNotifier m(MixerServices{engine, metronome, recorder, scheduler, picker, service});
    picker.answer = QStringLiteral("/music/loud.wav");
    engine.addSound(*picker.answer, 1s);
    run(m.project().loadTrackFile(0));
    m.mix().setMasterVolume(0.8);
    FakeProjectView v;
    // The export asks for wav at 24, the second number in the calls, and for the case's loudness
    // target.
    v.formatAnswer = exportAs("wav", 24, c.target);
    v.clipAnswer = c.answer;
    v.fileAnswer = sandbox.path() + "/mix.wav";
    run(m.project().exportProject(v));
    // The case's position in the table, used to label failures.
    const int index = static_cast<int>(&c - cases);
    EXPECT_EQ(service.calls, c.calls) << index;
    // With lowerMaster, the 2.0 peak halves the master: 0.8 × 0.49995 = 0.39996, just under 0.4.
    // Normalizing by 1.778279 (10^(5/20), +5 dB) or by 0.707946 (10^(−3/20), −3 dB) leaves the
    // fader at 0.8.
    EXPECT_NEAR(m.store().state().masterVolume, c.masterAfter, 1e-6)
        << index << ": the fader follows a lowered master";
    // The question is asked only when no target was chosen; a case writes a file only when a
    // mixdown followed the measuring.
    const bool asked = !c.target;
    const bool written = c.calls.size() > 1;
    std::vector<std::string> events = {"format", "save Export Mixdown (wav) mixdown.wav audio", "progress"};
    // When asked, the first progress closes before the question is shown, and a second progress
    // opens only if the mix is written.
    if (asked) events.insert(events.end(), {"progress done", "clipping 1234"});
    if (asked && written) events.push_back("progress");
    events.push_back("progress done");
    if (written) events.push_back("message");
    // The message is cut down to its first word, so only its kind is compared.
    for (std::string& e : v.events) e = e.substr(0, e.find(" Exported to"));
    EXPECT_EQ(v.events, events) << index;
    EXPECT_EQ(QFile::exists(v.fileAnswer.value()), written) << index;
    // A cancelled case leaves no file behind, not even a temporary one.
    EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden).size(), written ? 1 : 0) << index;
  }
}

TEST_F(ProjectActions, ExportTracksNamesAFilePerTrackWithAudioAndACancelLeavesNone) {
  for (const bool cancel : {false, true}) {
    SandboxedFolders sandbox;
    FakePlayback engine;
    FakeProjectService service;
    MixerNotifier m(MixerServices{engine, metronome, recorder, scheduler, picker, service});
    // Two of the names differ only in case and contain ':' and '|'. Each ':' and '|' becomes '_',
    // and the clashing name of the later track, 5, gets " (2)".
    const std::pair<int, const char*> loaded[] = {{0, "/music/keys.wav"}, {2, "/music/Gtr: L|R.wav"}, {5, "/music/gtr: l|r.wav"}};
    for (const auto& [id, file] : loaded) {
      picker.answer = QString::fromUtf8(file);
      engine.addSound(*picker.answer, 1s);
      run(m.project().loadTrackFile(id));
    }
    // The muted track is still exported: the service is asked for 3 stems.
    m.mix().toggleMute(0);
    FakeProjectView v;
    // dry is set, and it shows in the call as "dry".
    v.tracksAnswer = ProjectView::TracksChoice{.kind = {project::AudioFileKind::Container::flac, 24}, .dry = true};
    v.fileAnswer = sandbox.path();
    // With progress cancelled, the service still runs, but everything it wrote is removed and no
    // message follows.
    v.cancelProgress = cancel;
    run(m.project().exportTracks(v));
    EXPECT_EQ(service.calls, std::vector<std::string>{"stems 3 master 1.000000 dry flac 24"});
    QStringList files = QDir(sandbox.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    if (cancel) {
      EXPECT_EQ(files, QStringList{}) << "nothing of a cancelled export stays";
      EXPECT_EQ(v.events.back(), "progress done");
    } else {
      EXPECT_EQ(files,
                (QStringList{"Untitled - Gtr_ L_R.flac", "Untitled - gtr_ l_r (2).flac", "Untitled - keys.flac"}));
      EXPECT_EQ(v.events.back(), "message Exported 3 tracks to " + sandbox.path().toStdString() + " 4000");
    }
  }
}

// Files of the same names are replaced only after "Replace", and all together: a rename
// that fails midway (here a folder in a file's place) puts back those already replaced.
TEST_F(ProjectActions, ExportTracksAsksBeforeReplacingFilesAndReplacesAllOrNone) {
  // Three tracks with audio give the three files track0, track1 and track2.
  for (int id = 0; id < 3; ++id) giveAudio(id, 1.0);
  const struct {
    bool replace;
    bool folderInTheMiddle;
    const char* expected;  // what each file holds afterwards; "old": as it was
  } cases[] = {{false, false, "old"}, {true, false, "encoded"}, {true, true, "old"}};
  for (const auto& c : cases) {
    const int index = static_cast<int>(&c - cases);
    const QString dir = folders.path() + QStringLiteral("/out%1").arg(index);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString first = dir + "/Untitled - track0.wav";
    const QString middle = dir + "/Untitled - track1.wav";
    const QString last = dir + "/Untitled - track2.wav";
    // The first and last files already exist with known old content; the middle one exists only as
    // a folder in the third case.
    for (const QString& path : {first, last}) {
      QFile old(path);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write(QFileInfo(path).fileName().toUtf8() + " old");
    }
    if (c.folderInTheMiddle) ASSERT_TRUE(QDir().mkpath(middle));
    projects.calls.clear();
    FakeProjectView v;
    v.tracksAnswer = ProjectView::TracksChoice{.kind = {project::AudioFileKind::Container::wav, 16}};
    v.fileAnswer = dir;
    v.replaceAnswer = c.replace;
    run(mixer.project().exportTracks(v));

    const std::string asked = "replace? " + dir.toStdString() + ": Untitled - track0.wav, " +
                              (c.folderInTheMiddle ? "Untitled - track1.wav, " : "") +
                              "Untitled - track2.wav";
    // The question lists every name already present in the folder, the folder among them.
    EXPECT_EQ(v.events.at(2), asked) << index;
    // Nothing is written before the answer; after "Replace", the stems are written in one call.
    EXPECT_EQ(projects.calls.size(), c.replace ? 1u : 0u)
        << index << ": nothing is written before the answer";
    const bool old = std::string(c.expected) == "old";
    for (const QString& path : {first, last}) {
      EXPECT_EQ(readAll(path), old ? QFileInfo(path).fileName() + " old" : QString(c.expected)) << index;
    }
    EXPECT_EQ(QFileInfo(middle).isDir(), c.folderInTheMiddle) << index;
    // Without the folder, the middle file exists only once the export has replaced the others.
    if (!c.folderInTheMiddle) EXPECT_EQ(QFileInfo::exists(middle), !old) << index;
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // Two old or three new files, and no temporary file beside them.
    EXPECT_EQ(left.size(), old ? 2 : 3) << index << ": no new or kept file stays beside them";
    if (c.folderInTheMiddle) {
      // The error names the path that could not be replaced.
      EXPECT_EQ(v.events.back().rfind("error Export Error: Cannot write " + middle.toStdString(), 0), 0u)
          << v.events.back();
    }
  }
}

// Cancelling any long operation leaves nothing of it behind, keeps a file it would have
// replaced as it was, and says nothing.
TEST_F(ProjectActions, CancelledExportsSavesAndLoadsLeaveNothingAndKeepTheOldFile) {
  giveAudio(0, 1.0);
  giveAudio(1, 1.0);
  // Every progress shown in this test reports a cancel.
  view.cancelProgress = true;
  const QString target = folders.path() + "/mix.wav";
  {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old mix");
  }
  view.formatAnswer = exportAs("wav");
  view.fileAnswer = target;
  run(mixer.project().exportProject(view));
  // The cancelled export keeps the earlier file and its content.
  EXPECT_EQ(readAll(target), "the old mix");
  EXPECT_EQ(QDir(folders.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mix.wav"});
  EXPECT_EQ(view.events.back(), "progress done");

  view.events.clear();
  view.fileAnswer = folders.path() + "/song.otx";
  runToEnd(mixer.project().saveProject(view));
  EXPECT_EQ(view.events, (std::vector<std::string>{"progress", "progress done"}))
      << "no file dialog, no error";
  // Neither the temporary archive nor the target exists after a cancelled save.
  EXPECT_FALSE(QFile::exists(temporaryArchive()));
  EXPECT_FALSE(QFile::exists(folders.path() + "/song.otx"));

  view.events.clear();
  const MixerState before = mixer.store().state();
  // The two tracks are unsaved, so the load asks first; dontSave lets it go on.
  view.saveChoice = ProjectView::SaveChoice::dontSave;  // the two tracks are not saved
  // The service answers "Cancelled", which is handled as the musician's cancel: the state stays,
  // and no error is printed or shown.
  projects.toLoad.error = "Cancelled";
  run(mixer.project().loadProject(view));
  EXPECT_EQ(mixer.store().state(), before);
  EXPECT_EQ(view.events, (std::vector<std::string>{"ask Save changes to Untitled?", "open project",
                                                   "progress", "progress done"}));
  EXPECT_FALSE(printed("Load Error: Failed to parse project data: Cancelled"));
}

}  // namespace
}  // namespace ostinel::testing
