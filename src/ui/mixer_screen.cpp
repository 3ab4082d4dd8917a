/*
 * The main window's content: a top bar, then a splitter holding the timeline over the mixer area
 * (track strips, master strip and metronome column), then the transport bar. Controls call into
 * the MixerNotifier controller. The screen listens to the store's stateChanged and the transport's
 * levelsChanged and hands each snapshot to the views. Dialogs are ModalOverlay children;
 * openDialog finds the newest open one, and while one is open keyboard shortcuts do nothing. After
 * the first paint the screen starts the controller's init and the first-run checks: session
 * restore, recovered takes, then the welcome dialog.
 */
#include "ui/mixer_screen.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/async.h"
#include "base/known_folders.h"
#include "mixer/mixer_notifier.h"
#include "ui/auto_bpm_dialog.h"
#include "ui/bpm_dialog_p.h"
#include "ui/confirm_dialogs_p.h"
#include "ui/info_dialogs_p.h"
#include "ui/key_handler_p.h"
#include "ui/master_channel_strip.h"
#include "ui/metronome_panel.h"
#include "ui/modal_overlay_p.h"
#include "ui/product_site_p.h"
#include "ui/qt_project_view.h"
#include "ui/recovery_dialog_p.h"
#include "ui/settings_dialog_p.h"
#include "ui/theme_p.h"
#include "ui/time_slider_p.h"
#include "ui/timeline_pane_p.h"
#include "ui/timeline_splitter_p.h"
#include "ui/toast_p.h"
#include "ui/top_bar_p.h"
#include "ui/track_scroll_area_p.h"
#include "ui/transport_bar_p.h"
#include "ui/tuner_dialog.h"

namespace ostinel {

using namespace ui;

namespace {
// How long a toast stays: 4000 ms for notices, 2000 ms for a lost device.
constexpr Millis kMessageDuration{4000};
constexpr Millis kDeviceMessageDuration{2000};
}  // namespace

// Uses the take folder's free space. The other constructor lets a caller pass its own FreeSpace.
MixerScreen::MixerScreen(MixerNotifier& mixer, Scheduler& clock, QWidget* parent)
    : MixerScreen(mixer, clock, takeFolderFreeSpace(), parent) {}

MixerScreen::MixerScreen(MixerNotifier& mixer, Scheduler& clock, FreeSpace& freeSpace, QWidget* parent)
    : QWidget(parent),
      mixer_(mixer),
      clock_(clock),
      urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      tools_(programToolServices()) {
  // The screen must take keyboard focus itself, because its controls take none and event() handles
  // the shortcuts.
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(800, 560);
  // The toast is made before the layout because the metronome panel receives it. It is raised
  // afterwards so it draws above the widgets created later.
  toast_ = new Toast(this);
  buildLayout(freeSpace);
  toast_->raise();
  projectView_ = std::make_unique<QtProjectView>(this, toast_);
  connectControls();
  connect(&mixer_.store(), &MixerStore::stateChanged, this, &MixerScreen::onStateChanged);
  connect(&mixer_.transport(), &Transport::levelsChanged, this, &MixerScreen::onLevelsChanged);
  connect(&mixer_.store(), &MixerStore::notice, this,
          [this](const QString& text) { toast_->showMessage(text, kMessageDuration); });
  // Shows the current state and levels at once, without waiting for the first signal.
  onStateChanged();
  onLevelsChanged(mixer_.transport().levels());
}

MixerScreen::~MixerScreen() = default;

void MixerScreen::buildLayout(FreeSpace& freeSpace) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  topBar_ = new TopBar(this);
  column->addWidget(topBar_);

  auto* mixerArea = new QWidget(this);
  auto* main = new QHBoxLayout(mixerArea);
  main->setContentsMargins(0, 8, 16, 8);
  main->setSpacing(0);
  // Deleting a track from a strip goes through this screen's confirmation dialog.
  tracks_ = new TrackScrollArea(
      mixer_, [this](int id) { confirmDeleteTrack(id); }, this);
  main->addWidget(tracks_, 1);
  auto* divider = new QWidget(this);
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::kEdge)));
  main->addWidget(divider);
  main->addSpacing(16);
  master_ = new MasterChannelStrip(this);
  master_->setContentsMargins(0, 0, 0, 0);
  // The master strip sits in its own column with 8 px above and below.
  auto* masterColumn = new QVBoxLayout;
  masterColumn->setContentsMargins(0, 8, 0, 8);
  masterColumn->addWidget(master_);
  main->addLayout(masterColumn);
  main->addSpacing(16);
  main->addWidget(buildPanelColumn(freeSpace));
  // The timeline wraps the mixer area in a splitter, and the splitter, not the area, takes the
  // column's stretch.
  column->addWidget(buildTimeline(mixerArea), 1);

  // The transport bar reads the song position through a callback instead of holding its own copy.
  transport_ = new TransportBar([this] { return mixer_.transport().songFrameNow(); }, this);
  column->addWidget(transport_);
}

// The metronome panel at the top of its column; on a window too short for all of it the
// column scrolls.
QWidget* MixerScreen::buildPanelColumn(FreeSpace& freeSpace) {
  auto* area = new QScrollArea(this);
  area->setFixedWidth(kPanelColumnWidth);
  area->setFrameShape(QFrame::NoFrame);
  area->setFocusPolicy(Qt::NoFocus);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  area->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; border-radius: 5px; }"
                     "QScrollBar::handle:vertical { background: %2; min-height: 40px; border-radius: "
                     "5px; margin: 2px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(theme::css(theme::kTrough), theme::css(theme::kHandle)));
  // The viewport and the holder stay transparent, so the desk background shows behind the panel.
  area->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 8, 0, 0);
  panel_ = new MetronomePanel(mixer_, clock_, freeSpace, toast_, holder);
  row->addWidget(panel_, 0, Qt::AlignHCenter | Qt::AlignTop);
  area->setWidget(holder);
  // The holder follows the viewport's size, and a short window gets the vertical scroll bar.
  area->setWidgetResizable(true);
  holder->setAutoFillBackground(false);  // setWidget turns it on; the desk shows through
  return area;
}

// The timeline over the mixer, in a splitter that resizes and collapses it. Its playhead is
// the position slider's: the one place the interface keeps the running position.
QWidget* MixerScreen::buildTimeline(QWidget* mixerArea) {
  timeline_ = new TimelinePane(known_folders::peakCache(), this);
  // The playhead is read on demand from the transport's song frame, through the same kind of
  // callback the transport bar gets.
  timeline_->setPlayheadSource([this] { return mixer_.transport().songFrameNow(); });
  splitter_ = new TimelineSplitter(timeline_, mixerArea, this);
  return splitter_;
}

void MixerScreen::connectControls() {
  // Each project action goes through runProjectAction, which reads actions_ when clicked. An
  // action set later is therefore used from the next click on, and an unset one does nothing.
  connect(topBar_, &TopBar::loadClicked, this, [this] { runProjectAction(actions_.load); });
  connect(topBar_, &TopBar::saveClicked, this, [this] { runProjectAction(actions_.save); });
  connect(topBar_, &TopBar::saveAsClicked, this, [this] { runProjectAction(actions_.saveAs); });
  connect(topBar_, &TopBar::exportClicked, this, [this] { runProjectAction(actions_.exportMix); });
  connect(topBar_, &TopBar::exportTracksClicked, this, [this] { runProjectAction(actions_.exportTracks); });
  connect(topBar_, &TopBar::tunerClicked, this, [this] { showTunerDialog(); });
  connect(topBar_, &TopBar::autoBpmClicked, this, [this] { showAutoBpmDialog(); });
  // From the top bar the dialog opens with the store's tempo; the panel passes its own value.
  connect(topBar_, &TopBar::setBpmClicked, this, [this] { showBpmDialog(mixer_.store().state().bpm); });
  connect(panel_, &MetronomePanel::tempoDialogRequested, this, [this](int bpm) { showBpmDialog(bpm); });
  connect(topBar_, &TopBar::settingsClicked, this, [this] { showSettingsDialog(); });
  connect(topBar_, &TopBar::helpClicked, this, [this] { showHelpDialog(); });
  connect(topBar_, &TopBar::aboutClicked, this, [this] { showAboutDialog(); });
  connect(topBar_, &TopBar::resetClicked, this, [this] { confirmReset(); });
  connect(topBar_, &TopBar::quitClicked, this, [this] { confirmQuit(); });
  connect(topBar_, &TopBar::undoClicked, &mixer_, &MixerNotifier::undo);
  connect(topBar_, &TopBar::redoClicked, &mixer_, &MixerNotifier::redo);
  // Undo and redo labels are refreshed on every history change and once right away, so the top bar
  // starts correct.
  connect(&mixer_.store(), &MixerStore::historyChanged, this, [this] {
    topBar_->showHistory(mixer_.store().history().undoLabel(), mixer_.store().history().redoLabel());
  });
  topBar_->showHistory(mixer_.store().history().undoLabel(), mixer_.store().history().redoLabel());

  connect(master_, &MasterChannelStrip::volumeChanged, this,
          [this](double v) { mixer_.mix().setMasterVolume(v); });
  connect(master_, &MasterChannelStrip::gestureEnded, &mixer_.store(), &MixerStore::endGesture);
  // Transport tasks are started and not awaited.
  connect(transport_, &TransportBar::playClicked, this,
          [this] { async::detach(mixer_.transport().togglePlay()); });
  connect(transport_, &TransportBar::stopClicked, this, [this] { async::detach(mixer_.transport().stop()); });
  connect(transport_, &TransportBar::recordClicked, this,
          [this] { async::detach(mixer_.takes().toggleRecord()); });
  connect(transport_, &TransportBar::seekRequested, this, [this](double v) { mixer_.transport().seek(v); });
  // The timeline seeks by frame, while the transport bar seeks by a double value.
  connect(timeline_, &TimelinePane::seekRequested, this,
          [this](std::int64_t frame) { mixer_.transport().seekToFrame(frame); });
  // Choosing a loop range on the timeline also turns looping on.
  connect(timeline_, &TimelinePane::loopRangeRequested, this, [this](FrameRange frames) {
    mixer_.transport().setLoopRange(frames);
    mixer_.transport().setLoopOn(true);
  });

  connect(&mixer_.playback(), &audio::Playback::outputDeviceLost, this, [this](const QString& name) {
    reportLostDevice(QStringLiteral("Disconnected: ") + name + QStringLiteral(". Playing on System Default"));
  });
  connect(&mixer_.takes(), &Takes::inputDeviceLost, this, [this](const QString& label) {
    reportLostDevice(QStringLiteral("Disconnected: ") + label +
                     QStringLiteral(". Recording from System Default"));
  });
}

// An interface with both an input and an output goes in one unplugging: both lines show.
void MixerScreen::reportLostDevice(const QString& text) {
  // Joins a new loss to a visible loss toast and replaces any other toast. For example, an output
  // loss shows "Disconnected: X. Playing on System Default". If the input is lost while that is
  // still visible, the toast shows both lines separated by a newline.
  const bool showingLoss = toast_->isVisible() && toast_->text().startsWith(QStringLiteral("Disconnected: "));
  toast_->showMessage(showingLoss ? toast_->text() + QLatin1Char('\n') + text : text, kDeviceMessageDuration);
}

void MixerScreen::setProjectActions(ProjectActions actions) {
  actions_ = std::move(actions);
}

void MixerScreen::setUrlOpener(UrlOpener opener) {
  urlOpener_ = std::move(opener);
}

void MixerScreen::setToolServices(ToolServices tools) {
  tools_ = std::move(tools);
}

ProjectView& MixerScreen::projectView() {
  return *projectView_;
}

// An empty action is ignored; a set one runs detached on the screen's project view.
void MixerScreen::runProjectAction(const std::function<QCoro::Task<>(ProjectView&)>& action) {
  if (action) async::detach(action(*projectView_));
}

void MixerScreen::notYetAvailable(const QString& feature) {
  toast_->showMessage(feature + QStringLiteral(" is not yet available"), kMessageDuration);
}

void MixerScreen::onStateChanged() {
  // The store is read once, and the same snapshot goes to every view. The master strip needs only
  // the volume.
  const MixerState& state = mixer_.store().state();
  tracks_->setState(state);
  master_->setVolume(state.masterVolume);
  transport_->setState(state);
  panel_->setState(state);
  timeline_->setState(state);
}

// Only the views that show a level hear of it: the strips' and the master's meters, the
// take's input level and the take's sketch on the timeline.
void MixerScreen::onLevelsChanged(const MeterLevels& levels) {
  tracks_->setLevels(levels);
  master_->setLevel(levels.master);
  panel_->setLevels(levels);
  timeline_->setTakeLevel(levels.input);
}

// ---- Dialogs ----

ModalOverlay* MixerScreen::showWelcomeDialog() {
  return ui::showWelcomeDialog(this,
                               {.calibrate = [this] { showSettingsDialog(); },
                                .help = [this] { showHelpDialog(); },
                                .doNotShowAgain = [this] { preferences_.setBool(kWelcomeSeenKey, true); }});
}

ModalOverlay* MixerScreen::showHelpDialog() {
  return ui::showHelpDialog(this, urlOpener_);
}
ModalOverlay* MixerScreen::showAboutDialog() {
  return ui::showAboutDialog(this, urlOpener_);
}
ModalOverlay* MixerScreen::confirmDeleteTrack(int trackId) {
  return ui::confirmDeleteTrack(this, mixer_, trackId);
}
ModalOverlay* MixerScreen::confirmReset() {
  // With unsaved changes, the musician is first offered a save, then the project is reset.
  // Otherwise only the plain reset confirmation shows.
  if (mixer_.project().hasUnsavedChanges())
    return offerToSaveThen([](MixerNotifier& mixer) { return mixer.project().resetAll(); });
  return ui::confirmReset(this, mixer_);
}

// After "Save" or "Don't Save" the exit asks nothing more: it deletes the takes a saved
// project holds or the musician gave up, and keeps any other for the next start to offer.
ModalOverlay* MixerScreen::confirmQuit() {
  if (mixer_.project().hasUnsavedChanges()) {
    return offerToSaveThen(
        [](MixerNotifier& mixer) { return mixer.cleanupAndExit(MixerNotifier::UnsavedWork::keep); });
  }
  return ui::confirmQuit(this, mixer_);
}

// The coroutine gets the controller and the view by reference and `then` by value. QCoro tasks
// start at once, so offerToSave has already run up to its first wait when detach returns.
// openDialog then returns the newest open overlay.
ModalOverlay* MixerScreen::offerToSaveThen(std::function<QCoro::Task<>(MixerNotifier&)> then) {
  // The controller outlives the screen; the view is the screen's, as for every project action.
  async::detach([](MixerNotifier& mixer, ProjectView& view,
                   std::function<QCoro::Task<>(MixerNotifier&)> next) -> QCoro::Task<> {
    const bool goOn = co_await mixer.project().offerToSave(view);
    // If offerToSave yields false, nothing further happens.
    if (goOn) co_await next(mixer);
  }(mixer_, *projectView_, std::move(then)));
  return openDialog();  // the question, open now
}

ModalOverlay* MixerScreen::showTunerDialog() {
  // The tuner and tempo-analysis dialogs are built here and returned open, so callers can reach
  // them.
  auto* dialog = new TunerDialog(this, mixer_, tools_);
  dialog->open();
  return dialog;
}

ModalOverlay* MixerScreen::showAutoBpmDialog() {
  auto* dialog = new AutoBpmDialog(this, mixer_, tools_.analyzeTempo);
  dialog->open();
  return dialog;
}

ModalOverlay* MixerScreen::showBpmDialog(int bpm) {
  return ui::showBpmDialog(this, mixer_, clock_, bpm);
}

ModalOverlay* MixerScreen::showSettingsDialog() {
  return ui::showSettingsDialog(this, mixer_, toast_);
}

// Walks the direct children in order and keeps the last open overlay, so the newest one wins.
// Returns null when none is open.
ModalOverlay* MixerScreen::openDialog() const {
  ModalOverlay* top = nullptr;
  for (QObject* child : children()) {
    if (auto* overlay = qobject_cast<ModalOverlay*>(child); overlay && !overlay->isClosed()) top = overlay;
  }
  return top;
}

// ---- Start-up ----

void MixerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is taken before the first frame, so the first key presses reach the screen.
  if (!firstFrameDrawn_) setFocus(Qt::OtherFocusReason);
}

void MixerScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::kBackground);
  if (!firstFrameDrawn_) {
    firstFrameDrawn_ = true;
    // The zero timer runs onFirstFrame from the event loop after this paint has finished, and only
    // once.
    QTimer::singleShot(0, this, &MixerScreen::onFirstFrame);
  }
}

void MixerScreen::onFirstFrame() {
  // Both tasks are detached, so checkFirstRun does not wait for init.
  async::detach(mixer_.init());
  async::detach(checkFirstRun());
}

QCoro::Task<> MixerScreen::checkFirstRun() {
  // The screen may be deleted while a dialog waits. Every resume after a co_await checks self
  // before touching members.
  QPointer<MixerScreen> self(this);
  // What a killed run left comes first: its whole session when it left one, then every take
  // that is not back on a track, one offer at a time.
  std::vector<RecoveredTake> takes = mixer_.takes().recoverTakes();
  if (const auto session = mixer_.sessionOffer()) {
    // The flag is shared with the dialog's callback and read only after the dialog has closed.
    auto restore = std::make_shared<bool>(false);
    QPointer<ModalOverlay> dialog = showSessionRestoreDialog(this, *session, [restore] { *restore = true; });
    co_await qCoro(dialog.data(), &ModalOverlay::closed);
    if (!self) co_return;
    if (*restore) {
      const std::vector<RecoveredTake> placed = co_await mixer_.restoreSession();
      if (!self) co_return;
      // Takes the restored session already placed are dropped, so each is offered only once. For
      // example, three recovered takes with two placed leave one offer.
      std::erase_if(takes, [&](const RecoveredTake& take) {
        return std::find(placed.begin(), placed.end(), take) != placed.end();
      });
    }
  }
  // A local reference lets the callbacks capture the controller without capturing this.
  MixerNotifier& mixer = mixer_;
  for (const RecoveredTake& take : takes) {
    // Offered again when the musician does not confirm replacing a track's audio.
    for (bool answered = false; !answered;) {
      if (!self) co_return;
      const std::optional<int> freeTrack = mixer.takes().freeTrackFor(take);
      bool replace = false;
      QPointer<ModalOverlay> dialog = showRecoveryDialog(
          this, take, freeTrack,
          {.placeOnTrack = [&mixer, take,
                            freeTrack] { async::detach(mixer.takes().placeRecoveredTake(take, *freeTrack)); },
           .replaceTrack = [&replace] { replace = true; },
           .keepFile = [&mixer, take] { mixer.takes().keepRecoveredTake(take); },
           .deleteFile = [&mixer, take] { mixer.takes().deleteRecoveredTake(take); }});
      co_await qCoro(dialog.data(), &ModalOverlay::closed);
      // If the replace is not confirmed, answered stays false. The same take is then offered
      // again, with its free track looked up anew.
      answered = !replace;
      if (answered || !self) continue;
      QPointer<ModalOverlay> confirm = confirmReplaceTrack(this, take.trackId, [&mixer, take, &answered] {
        answered = true;
        async::detach(mixer.takes().placeRecoveredTake(take, take.trackId, Takes::Placement::replacing));
      });
      co_await qCoro(confirm.data(), &ModalOverlay::closed);
    }
  }
  if (!self) co_return;
  const std::optional<bool> seen = preferences_.boolValue(kWelcomeSeenKey);
  // A missing preference counts as not seen. A hidden screen skips the welcome dialog.
  if (seen == true || !self || !self->isVisible()) co_return;
  self->showWelcomeDialog();
}

// ---- Keyboard ----

bool MixerScreen::event(QEvent* event) {
  // Taken before QWidget::event so that Tab opens the tempo dialog instead of moving focus.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeated presses take Qt's normal path, so holding a key does not fire a shortcut
    // again.
    if (key->isAutoRepeat()) return QWidget::event(event);
    // A dialog holds the keyboard; should a press slip past it, no shortcut acts.
    if (openDialog() == nullptr) handleKeyPress(*key);
    key->accept();
    return true;  // every press counts as handled
  }
  return QWidget::event(event);
}

// Tab is a shortcut here, never a focus move (the controls take no focus anyway).
bool MixerScreen::focusNextPrevChild(bool) {
  // Returning false keeps Tab from moving focus.
  return false;
}

void MixerScreen::handleKeyPress(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Only Escape without Ctrl, Shift or Alt asks to reset. With those held, the press falls through
  // to the other handlers.
  if (event.key() == Qt::Key_Escape &&
      !(mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))) {
    confirmReset();
    return;
  }
  // The timeline's zoom keys come first, and a key it takes runs no other shortcut.
  if (timeline_->handleZoomKey(event)) return;
  // All other keys go to the shared handler with the current state. Its project actions use the
  // same runProjectAction path as the top bar.
  handleKeyEvent(event, mixer_.store().state(), mixer_,
                 {.showHelp = [this] { showHelpDialog(); },
                  .confirmDeleteTrack = [this](int id) { confirmDeleteTrack(id); },
                  .loadProject = [this] { runProjectAction(actions_.load); },
                  .saveProject = [this] { runProjectAction(actions_.save); },
                  .saveProjectAs = [this] { runProjectAction(actions_.saveAs); },
                  .exportProject = [this] { runProjectAction(actions_.exportMix); },
                  .exportTracks = [this] { runProjectAction(actions_.exportTracks); },
                  .openTuner = [this] { showTunerDialog(); },
                  .openAutoBpm = [this] { showAutoBpmDialog(); },
                  .showBpmDialog = [this](int bpm) { showBpmDialog(bpm); }});
}

}  // namespace ostinel
