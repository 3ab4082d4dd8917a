/*
 * Assembles the tuner overlay: a title row, a tab bar that switches a fixed-size page stack, and a
 * Close action. The services supply the tone player for the generator and the capture factory for
 * the detector. The pitch detector learns whether a take is running when the dialog is built and
 * on each store state change. It is also told every tab change, including the starting tab.
 */
#include "ui/tuner_dialog.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "mixer/mixer_notifier.h"
#include "ui/dialog_kit_p.h"
#include "ui/pitch_detector_tab_p.h"
#include "ui/theme_p.h"
#include "ui/tone_generator_tab_p.h"

namespace ostinel::ui {
namespace {

bool takeRunning(const MixerState& state) {
  // A running count-in counts as a take as well as recording itself.
  return state.isRecording || state.isCountInActive;
}

}  // namespace

TunerDialog::TunerDialog(QWidget* host, MixerNotifier& mixer, const ToolServices& tools)
    : ModalOverlay(host, true) {
  setTitle(QStringLiteral("Tuner"));
  addToolTitleRow(
      this,
      assetImage(QStringLiteral("assets/tuner_icon.png"), QSize(28, 28),
                 [](QPainter& p, const QRectF& box) { theme::paintNote(p, box, theme::kLightBlueAccent); }),
      QStringLiteral("Tuner"));

  tabs_ = new QTabBar;
  tabs_->addTab(QStringLiteral("Tone Generator"));
  tabs_->addTab(QStringLiteral("Pitch Detector"));
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setStyleSheet(
      QStringLiteral(
          "QTabBar::tab { color: %2; background: transparent; padding: 8px 18px;"
          " border-bottom: 2px solid %3; font-size: 14px; font-weight: 600; }"
          "QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }")
          .arg(theme::kLightBlueAccent.name(), theme::css(theme::withAlpha(Qt::white, 150)), theme::css(theme::withAlpha(Qt::white, 30))));
  content()->addWidget(tabs_);

  auto* pages = new QStackedWidget;
  pages->setFixedSize(kPageSize);
  // The tone generator gets finish as a callback, so it can close the whole dialog.
  tone_ = new ToneGeneratorTab(tools.tonePlayer(), [this] { finish(); });
  // Gets the factory itself rather than a capture, so the tab makes its captures when it needs
  // them.
  pitch_ = new PitchDetectorTab(tools.newCapture);
  pages->addWidget(tone_);
  pages->addWidget(pitch_);
  content()->addWidget(pages);
  // Opening hands the keyboard to the tone generator.
  setFocusProxy(tone_);

  auto* close = actionButton(QStringLiteral("Close"), theme::kLightBlueAccent);
  connect(close, &QPushButton::clicked, this, &ModalOverlay::finish);
  addActionRow(this, {close});

  // Tab indexes match page indexes because the tabs and pages are added in the same order.
  connect(tabs_, &QTabBar::currentChanged, this, [this, pages](int index) {
    pages->setCurrentIndex(index);
    // Focus moves only when switching to the detector. Returning to the tone generator leaves
    // focus where it is.
    if (index == 1) pitch_->setFocus(Qt::TabFocusReason);
    pitch_->onTabChange(index);
  });
  // Sets the current value first, because stateChanged reports only later changes.
  pitch_->setTakeRunning(takeRunning(mixer.store().state()));
  connect(&mixer.store(), &MixerStore::stateChanged, this,
          [this, &mixer] { pitch_->setTakeRunning(takeRunning(mixer.store().state())); });
  // The tab bar's own first currentChanged came before the connection, so the starting index is
  // passed by hand.
  pitch_->onTabChange(tabs_->currentIndex());
}

}  // namespace ostinel::ui
