/*
 * Builds the tempo dialog: a large readout, a slider and a tap button inside a ModalOverlay, to
 * which showBpmDialog adds "Cancel" and "Set". The slider, the tap button and the Space key all go
 * through showBpm, which keeps currentBpm_, the readout text and the slider position in step. Taps
 * are timed against the Scheduler's clock and turned into a tempo by TapSeries. The project
 * changes only when "Set" rounds currentBpm_, writes it, ends the store's gesture and finishes the
 * dialog.
 */
#include "ui/bpm_dialog_p.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "mixer/mixer_notifier.h"
#include "ui/dialog_kit_p.h"
#include "ui/modal_overlay_p.h"
#include "ui/theme_p.h"
#include "ui/value_slider_p.h"

namespace ostinel::ui {
namespace {

// lround rounds halves away from zero, so 119.5 becomes 120; the readout, the slider's drag label
// and "Set" all round this way and so always agree.
int rounded(double bpm) {
  return static_cast<int>(std::lround(bpm));
}

}  // namespace

BpmDialogContent::BpmDialogContent(ModalOverlay* dialog, MixerNotifier& mixer, Scheduler& clock, int bpm)
    : QWidget(dialog->panel()),
      dialog_(dialog),
      mixer_(mixer),
      clock_(clock),
      currentBpm_(bpm >= 1 ? bpm : kFallbackBpm),
      readout_(titleLabel(QString(), 40, theme::kAmber)),
      slider_(new ValueSlider(kMinBpm, kMaxBpm, static_cast<int>(kMaxBpm - kMinBpm), this)) {
  auto* c = new QVBoxLayout(this);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(12);
  // titleLabel returns a label without a parent; this makes it a child of this content.
  readout_->setParent(this);
  readout_->setAlignment(Qt::AlignCenter);
  c->addWidget(readout_);
  slider_->setFixedHeight(48);  // room above the thumb for the value while dragging
  slider_->setDragLabel([](double v) { return QString::number(rounded(v)); });
  // A slider move goes through showBpm like a tap, which also writes the same value back to the
  // slider.
  connect(slider_, &ValueSlider::moved, this, [this](double v) { showBpm(v); });
  c->addWidget(slider_);
  auto* tap = actionButton(QStringLiteral("Tap Tempo (Space)"), theme::kAmber, true);
  connect(tap, &QPushButton::clicked, this, &BpmDialogContent::handleTap);
  c->addWidget(tap);
  // Runs last so the readout shows the starting tempo before the dialog is first painted.
  showBpm(currentBpm_);
  // The dialog holds the keyboard while it is open; Space and Escape are read before it.
  dialog_->installEventFilter(this);
}

QString BpmDialogContent::readout() const {
  return QString::number(rounded(currentBpm_)) + QStringLiteral(" BPM");
}

void BpmDialogContent::showBpm(double bpm) {
  // Kept unrounded; rounding happens only in the readout and when "Set" stores it.
  currentBpm_ = bpm;
  readout_->setText(readout());
  slider_->setRealValue(bpm);
}

void BpmDialogContent::handleTap() {
  // No interval, or one of zero or less, leaves the tempo as it is; otherwise the tempo is
  // clamped, so a computed 420 shows as 300 and 12 as 30.
  const std::optional<double> interval = taps_.tap(clock_.now());
  if (interval && *interval > 0) showBpm(std::clamp(TapSeries::tempoOf(*interval), kMinBpm, kMaxBpm));
}

bool BpmDialogContent::eventFilter(QObject* watched, QEvent* event) {
  // Events for other objects, and any event other than a key press or release, go to the base
  // handler unchanged.
  if (watched != dialog_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
    return QWidget::eventFilter(watched, event);
  }
  auto* key = static_cast<QKeyEvent*>(event);
  // Other keys return false so they still reach the dialog.
  if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Escape) return false;
  // Only the first press of a key counts; its repeats and its release are swallowed too.
  if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
    if (key->key() == Qt::Key_Space) {
      handleTap();
    } else {
      // Escape closes the dialog without touching the project's tempo.
      dialog_->finish();
    }
  }
  // Swallows every press, repeat and release of Space or Escape, so the dialog never sees them.
  return true;
}

ModalOverlay* showBpmDialog(QWidget* host, MixerNotifier& mixer, Scheduler& clock, int bpm) {
  auto* dialog = new ModalOverlay(host, true);
  dialog->setTitle(QStringLiteral("Set Tempo"));
  dialog->panel()->setFixedWidth(360);
  dialog->content()->addWidget(titleLabel(QStringLiteral("Set Tempo")));
  auto* content = new BpmDialogContent(dialog, mixer, clock, bpm);
  dialog->content()->addWidget(content);
  auto* cancel = actionButton(QStringLiteral("Cancel"), theme::kDimText);
  auto* set = actionButton(QStringLiteral("Set"), Qt::black);
  // Appended after actionButton's own rules so these later amber backgrounds win over its
  // transparent ones; the black label sits on the amber fill.
  set->setStyleSheet(set->styleSheet() + QStringLiteral("QPushButton { background: %1; }"
                                                        "QPushButton:hover { background: %2; }"
                                                        "QPushButton:pressed { background: %3; }")
                                             .arg(theme::css(theme::kAmber), theme::css(theme::kAmberHover),
                                                  theme::css(theme::kAmberPressed)));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalOverlay::finish);
  // `mixer` is captured by reference, so it must outlive the dialog.
  QObject::connect(set, &QPushButton::clicked, dialog, [dialog, content, &mixer] {
    mixer.project().setBpm(rounded(content->currentBpm()));
    mixer.store().endGesture();  // a tempo set here is a step of its own
    dialog->finish();
  });
  addActionRow(dialog, {cancel, set});
  dialog->open();
  // Returns at once; the caller holds the overlay and is not told the result.
  return dialog;
}

}  // namespace ostinel::ui
