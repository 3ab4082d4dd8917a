#include "ui/playback_timer_p.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/frame_ticker_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

QLabel* smallLabel(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138); background: transparent;"));
  return label;
}

QString colourCss(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

// The running time alone, so that a frame repaints nothing else.
class PlaybackTimer::RunningTime : public QWidget {
 public:
  explicit RunningTime(PlaybackTimer* owner) : QWidget(owner), owner_(owner) {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPixelSize(30);
    font_.setBold(true);
    setFixedHeight(38);
    // Paints its own backdrop (the desk), so a frame repaints this widget and nothing below.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), theme::kBackground);
    p.setFont(font_);
    p.setPen(owner_->runningColour());
    p.drawText(rect(), Qt::AlignCenter, owner_->runningText());
  }

 private:
  PlaybackTimer* owner_;
  QFont font_;
};

PlaybackTimer::PlaybackTimer(Scheduler& clock, FreeSpace& freeSpace, int takeBytesPerSecond, Hooks hooks,
                             QWidget* parent)
    : QWidget(parent),
      clock_(clock),
      freeSpace_(freeSpace),
      takeBytesPerSecond_(takeBytesPerSecond),
      hooks_(std::move(hooks)),
      running_(new RunningTime(this)),
      availableLabel_(smallLabel(QString(), 14, this)),
      diskLabel_(smallLabel(QString(), 11, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(2);
  column->addWidget(smallLabel(QStringLiteral("TIME"), 11, this));
  column->addWidget(running_);
  column->addSpacing(6);
  column->addWidget(smallLabel(QStringLiteral("Available Time"), 11, this));
  QFont bold = availableLabel_->font();
  bold.setBold(true);
  availableLabel_->setFont(bold);
  column->addWidget(availableLabel_);
  column->addWidget(diskLabel_);
  showSpace();
  firstQuery_ = clock_.singleShot(Millis(0), [this] { updateSpace(); });
  queryTimer_ = clock_.periodic(kQueryPeriod, [this] { updateSpace(); });
}

PlaybackTimer::~PlaybackTimer() = default;

void PlaybackTimer::setInputs(bool playing, bool recording, int recordingTracks) {
  const bool wasActive = active();
  const bool wasRecording = recording_;
  playing_ = playing;
  recording_ = recording;
  recordingTracks_ = std::max(1, recordingTracks);
  if (active() && !wasActive) {
    // Each new run counts from zero.
    startedAt_ = clock_.now();
    if (!ticker_) {
      ticker_ = std::make_unique<FrameTicker>([this] { running_->update(); });
      ticker_->start();
    }
    running_->update();
  } else if (!active() && wasActive) {
    // The display keeps the length of the run that ended.
    if (startedAt_)
      lastRun_ = std::chrono::duration_cast<std::chrono::microseconds>(clock_.now() - *startedAt_);
    startedAt_.reset();
    ticker_.reset();
    running_->update();
  } else if (recording != wasRecording) {
    running_->update();  // its colour
  }
}

QString PlaybackTimer::runningText() const {
  std::chrono::microseconds elapsed = lastRun_;
  if (active() && startedAt_)
    elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock_.now() - *startedAt_);
  return runningTimeText(elapsed);
}

QColor PlaybackTimer::runningColour() const {
  return recording_ ? theme::kRed : QColor(Qt::white);
}

QString PlaybackTimer::diskLine() const {
  return remainingMinutes_ < 0 ? QString() : diskSpaceText(freeBytes_);
}

void PlaybackTimer::updateSpace() {
  // Read straight from the file system where takes land; when it cannot be asked, the guard
  // assumes 100 MiB, as it always has.
  const std::int64_t free = freeSpace_.bytesAvailable().value_or(kFallbackFreeBytes);
  const double bytesPerSecond = static_cast<double>(recordingTracks_) * takeBytesPerSecond_;
  const double minutes = static_cast<double>(free) / bytesPerSecond / 60.0;
  freeBytes_ = free;
  remainingMinutes_ = minutes;
  showSpace();
  if (!recording_) return;
  if (minutes < 0.5) {
    hooks_.showMessage(QStringLiteral("DISK FULL - RECORDING STOPPED!"), kMessageDuration, ToastStyle::alarm);
    hooks_.diskFull();
  } else if (minutes < 2.0) {
    hooks_.showMessage(QStringLiteral("Warning: Disk space is very low! (< 2 mins remaining)"),
                       kMessageDuration, ToastStyle::warning);
  }
}

void PlaybackTimer::showSpace() {
  const AvailableTime shown = available();
  const QString css = QStringLiteral("color: %1; background: transparent;").arg(colourCss(shown.colour));
  if (availableLabel_->text() != shown.text) availableLabel_->setText(shown.text);
  if (availableLabel_->styleSheet() != css) availableLabel_->setStyleSheet(css);
  const QString disk = diskLine();
  if (diskLabel_->text() != disk) diskLabel_->setText(disk);
}

}  // namespace ostinel::ui
