#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

#include "base/free_space.h"
#include "base/preferences.h"
#include "base/scheduler.h"
#include "mixer/project_view.h"
#include "ui/tool_services.h"
#include "ui/url_opener.h"

namespace ostinel {

class MetronomePanel;
class MixerNotifier;
struct MeterLevels;
struct MixerState;

namespace ui {
class MasterChannelStrip;
class ModalOverlay;
class QtProjectView;
class TimelinePane;
class TimelineSplitter;
class Toast;
class TopBar;
class TrackScrollArea;
class TransportBar;
}  // namespace ui

// The project actions behind LOAD, SAVE and EXPORT (buttons and keys L, S or Ctrl+S, E, and X
// or EXPORT with Shift or the right button for the tracks). Each gets
// the screen as the view to show its dialogs and messages over; the screen starts the
// returned task without waiting for it. An empty action does nothing.
struct ProjectActions {
  std::function<QCoro::Task<>(ProjectView&)> load;
  std::function<QCoro::Task<>(ProjectView&)> save;
  std::function<QCoro::Task<>(ProjectView&)> exportMix;
  std::function<QCoro::Task<>(ProjectView&)> saveAs;  // Ctrl+Shift+S, or SAVE with Shift or the right button
  std::function<QCoro::Task<>(ProjectView&)> exportTracks;  // one file per track
};

// The program's one screen: top bar, the timeline over the track strips beside the master
// strip and the metronome panel in its column, and the transport bar. It holds no mixer
// data: every state change is pushed into the widgets, which repaint only what differs, and
// every control calls the controller. It owns the keyboard: shortcuts act while no dialog is
// open.
class MixerScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kWelcomeSeenKey = QStringLiteral("hasSeenWelcome_v2");
  static constexpr int kPanelColumnWidth = 340;

  // `clock` times the time display's free-space checks and the tap tempo; the position slider
  // and the timeline follow the controller's song frame. The disk-space guard reads the file
  // system where takes are written, or `freeSpace` when one is given.
  MixerScreen(MixerNotifier& mixer, Scheduler& clock, QWidget* parent = nullptr);
  MixerScreen(MixerNotifier& mixer, Scheduler& clock, FreeSpace& freeSpace, QWidget* parent = nullptr);
  ~MixerScreen() override;

  void setProjectActions(ProjectActions actions);
  // How a web address is opened (the default browser unless a test says otherwise).
  void setUrlOpener(ui::UrlOpener opener);
  // What the tuner and the tempo detection use (the program's own services unless a test
  // says otherwise).
  void setToolServices(ui::ToolServices tools);
  ProjectView& projectView();

  // The dialogs, as the buttons and keys open them; each returns once it is open.
  ui::ModalOverlay* showWelcomeDialog();
  ui::ModalOverlay* showHelpDialog();
  ui::ModalOverlay* showAboutDialog();
  ui::ModalOverlay* confirmDeleteTrack(int trackId);
  // With unsaved changes these ask "Save changes to <name>?" instead, and reset or quit
  // once they are saved or given up.
  ui::ModalOverlay* confirmReset();
  ui::ModalOverlay* confirmQuit();
  ui::ModalOverlay* showTunerDialog();
  ui::ModalOverlay* showAutoBpmDialog();
  ui::ModalOverlay* showBpmDialog(int bpm);
  ui::ModalOverlay* showSettingsDialog();
  // The dialog open now (the topmost), if any.
  ui::ModalOverlay* openDialog() const;

  ui::TopBar* topBar() const { return topBar_; }
  ui::TrackScrollArea* trackArea() const { return tracks_; }
  ui::MasterChannelStrip* masterStrip() const { return master_; }
  ui::TransportBar* transportBar() const { return transport_; }
  ui::TimelinePane* timeline() const { return timeline_; }
  ui::TimelineSplitter* timelineSplitter() const { return splitter_; }
  ui::Toast* toast() const { return toast_; }
  MetronomePanel* metronomePanel() const { return panel_; }

 protected:
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildLayout(FreeSpace& freeSpace);
  QWidget* buildPanelColumn(FreeSpace& freeSpace);
  QWidget* buildTimeline(QWidget* mixerArea);
  void connectControls();
  void onStateChanged();
  void onLevelsChanged(const MeterLevels& levels);
  void onFirstFrame();
  // Offers the takes a killed run left behind, then the welcome dialog on a first run.
  QCoro::Task<> checkFirstRun();
  void runProjectAction(const std::function<QCoro::Task<>(ProjectView&)>& action);
  // Offers to save the unsaved changes, then does `then` unless the musician cancelled.
  ui::ModalOverlay* offerToSaveThen(std::function<QCoro::Task<>(MixerNotifier&)> then);
  void notYetAvailable(const QString& feature);
  void reportLostDevice(const QString& text);
  void handleKeyPress(const QKeyEvent& event);

  MixerNotifier& mixer_;
  Scheduler& clock_;
  Preferences preferences_;
  ProjectActions actions_;
  ui::UrlOpener urlOpener_;
  ui::ToolServices tools_;
  ui::TopBar* topBar_ = nullptr;
  ui::TrackScrollArea* tracks_ = nullptr;
  ui::MasterChannelStrip* master_ = nullptr;
  ui::TransportBar* transport_ = nullptr;
  ui::TimelinePane* timeline_ = nullptr;
  ui::TimelineSplitter* splitter_ = nullptr;
  ui::Toast* toast_ = nullptr;
  MetronomePanel* panel_ = nullptr;
  std::unique_ptr<ui::QtProjectView> projectView_;
  bool firstFrameDrawn_ = false;
};

}  // namespace ostinel
