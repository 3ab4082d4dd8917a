/*
 * Builds the Auto-BPM overlay: four content blocks (no track, progress, result, error) share one
 * fixed-size panel, and showState shows at most one of them, as picked by display(). On opening,
 * the dialog reads track 1's audio path from the mixer store. Without a path it shows the
 * explanation; with one, startAnalysis hands the path and a copy of the analysis function to a
 * private thread pool. A QFutureWatcher then delivers the Outcome on the GUI thread to onOutcome.
 * The Set button rounds the detected tempo, writes it to the project and closes the overlay.
 */
#include "ui/auto_bpm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "base/async.h"
#include "mixer/mixer_notifier.h"
#include "ui/dialog_kit_p.h"
#include "ui/symbols_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

const QString AutoBpmDialog::kNoTrackText = QStringLiteral(
    "Auto-detection sets the metronome based on the recording in the first track. Record your musical idea "
    "into the first track or load audio from disk, then press the AUTO-BPM button. The application will "
    "estimate the metronome value from the recording.");
const QString AutoBpmDialog::kAnalysingText = QStringLiteral("Analyzing recording...");
const QString AutoBpmDialog::kErrorPrefix = QStringLiteral("Analýza selhala: ");

namespace {

// The analyses' own threads. Never destroyed: quitting must not wait for an analysis (a
// long file being decoded), which finishes or dies with the process.
QThreadPool& analysisThreads() {
  static auto* pool = new QThreadPool;
  return *pool;
}

// Halves away from zero, as the tempo is shown and set (the clamp only keeps the conversion
// defined; tempos lie far inside it).
int roundedTempo(double bpm) {
  // For example 120.5 shows and sets 121, and 119.49 gives 119.
  return static_cast<int>(std::lround(std::clamp(bpm, -1e6, 1e6)));
}

// Fixed-size widget that draws its symbol by calling the stored painter over its whole rectangle
// on each repaint.
class SymbolBox : public QWidget {
 public:
  SymbolBox(QSize size, SymbolPainter paint) : paint_(std::move(paint)) { setFixedSize(size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_(p, QRectF(rect()));
  }

 private:
  SymbolPainter paint_;
};

// Stacks the widgets vertically and centred, with no margins, so each content block is a single
// widget that showState can show or hide as a whole.
QWidget* column(std::initializer_list<QWidget*> widgets) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignHCenter);
  return box;
}

}  // namespace

AutoBpmDialog::AutoBpmDialog(QWidget* host, MixerNotifier& mixer, Analysis analysis)
    : ModalOverlay(host, true), mixer_(mixer), analysis_(std::move(analysis)) {
  setTitle(QStringLiteral("Auto-BPM"));
  setBorderColour(theme::kGreen);
  panel()->setFixedSize(kPanelSize);  // one size for every state: nothing jumps when the answer comes
  addToolTitleRow(
      this,
      assetImage(QStringLiteral("assets/auto_bpm_icon.png"), QSize(28, 28),
                 [](QPainter& p, const QRectF& box) { symbols::paintSpeedometer(p, box, theme::kGreen); }),
      QStringLiteral("Auto-BPM"));
  content()->addSpacing(8);

  auto* explanation = bodyLabel(kNoTrackText);
  explanation->setWordWrap(true);
  explanation->setAlignment(Qt::AlignCenter);
  noTrack_ = column({explanation, new SymbolBox(QSize(72, 72), [](QPainter& p, const QRectF& box) {
                       symbols::paintNoNote(p, box, theme::withAlpha(Qt::white, 60));
                     })});
  progress_ = column({spinner(theme::kGreen, 48), bodyLabel(kAnalysingText)});
  tempoLabel_ = textLabel(QString(), 44, theme::kGreen, true);
  result_ = column({bodyLabel(QStringLiteral("Detected Tempo:")), tempoLabel_,
                    bodyLabel(QStringLiteral("Do you want to adjust the metronome?"))});
  errorLabel_ = textLabel(QString(), 14, theme::kRedAccent);
  errorLabel_->setWordWrap(true);
  for (QWidget* w : {noTrack_, progress_, result_, static_cast<QWidget*>(errorLabel_)})
    content()->addWidget(w);
  content()->addStretch();

  auto* close = actionButton(QStringLiteral("Close"), theme::kDimText);
  set_ = actionButton(QStringLiteral("Set"), theme::kGreen, true);
  connect(close, &QPushButton::clicked, this, &ModalOverlay::finish);
  connect(set_, &QPushButton::clicked, this, [this] { applyBpm(); });
  addActionRow(this, {close, set_});

  connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, [this] { onOutcome(watcher_.result()); });
  checkTrack1();
}

void AutoBpmDialog::checkTrack1() {
  const MixerState& state = mixer_.store().state();
  const std::optional<QString> path =
      state.tracks.empty() ? std::nullopt : state.tracks.front().audioFilePath;
  // No tracks, a first track without a path and an empty path all count as no recording.
  hasTrack1_ = path && !path->isEmpty();
  if (hasTrack1_) {
    startAnalysis(*path);
  } else {
    showState();
  }
}

void AutoBpmDialog::startAnalysis(const QString& path) {
  // The flags are set and shown before the worker starts, and the watcher's finished signal
  // arrives through the event loop, so the progress block is up even if the answer comes back
  // quickly.
  analysing_ = true;
  error_.reset();
  showState();
  // The lambda captures copies of the analysis and the path, so the worker touches no member of
  // the dialog. Every exception is turned into its text, so the future always holds an Outcome
  // with either a tempo or an error.
  watcher_.setFuture(QtConcurrent::run(&analysisThreads(), [analysis = analysis_, path]() -> Outcome {
    try {
      return {analysis(path), QString()};
    } catch (...) {
      return {std::nullopt, QString::fromStdString(async::describe(std::current_exception()))};
    }
  }));
}

void AutoBpmDialog::onOutcome(const Outcome& outcome) {
  if (isClosed()) return;  // closed meanwhile: the answer is dropped
  analysing_ = false;
  // Only one of tempo and error is meaningful in an Outcome; the error text gets the prefix for
  // display.
  if (outcome.tempo) {
    detected_ = outcome.tempo;
  } else {
    error_ = kErrorPrefix + outcome.error;
  }
  showState();
  emit analysisFinished();
}

void AutoBpmDialog::applyBpm() {
  // A NaN or infinite tempo, which display() never shows as a result, cannot be set either.
  if (!detected_ || !std::isfinite(*detected_)) return;
  mixer_.project().setBpm(roundedTempo(*detected_));
  mixer_.store().endGesture();  // a tempo set here is a step of its own
  finish();
}

// The order decides: a missing track outranks everything and a running analysis outranks an
// earlier answer. A NaN or infinite tempo without an error falls through to the empty display.
AutoBpmDialog::Display AutoBpmDialog::display() const {
  if (!hasTrack1_) return Display::noTrack;
  if (analysing_) return Display::analysing;
  if (detected_ && std::isfinite(*detected_)) return Display::tempo;
  if (error_) return Display::error;
  return Display::empty;
}

void AutoBpmDialog::showState() {
  const Display shown = display();
  noTrack_->setVisible(shown == Display::noTrack);
  progress_->setVisible(shown == Display::analysing);
  result_->setVisible(shown == Display::tempo);
  errorLabel_->setVisible(shown == Display::error);
  set_->setVisible(shown == Display::tempo);
  if (detected_) tempoLabel_->setText(QString::number(roundedTempo(*detected_)) + QStringLiteral(" BPM"));
  errorLabel_->setText(error_.value_or(QString()));
}

QStringList AutoBpmDialog::shownTexts() const {
  QStringList texts;
  // isVisibleTo checks visibility relative to the panel, so the list is right even while the
  // overlay itself is not on screen; labels with empty text are left out.
  for (QLabel* label : panel()->findChildren<QLabel*>()) {
    if (label->isVisibleTo(panel()) && !label->text().isEmpty()) texts << label->text();
  }
  for (QPushButton* button : panel()->findChildren<QPushButton*>()) {
    if (button->isVisibleTo(panel())) texts << button->text();
  }
  return texts;
}

}  // namespace ostinel::ui
