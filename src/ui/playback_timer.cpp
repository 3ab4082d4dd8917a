/*
 * Builds the clock column (a caption, the running position, the available-time caption, a bold
 * available-time line and a disk line) and keeps it current from two sources. The position is
 * painted by RunningTime, which asks the owner for text and colour at each paint; setInputs starts
 * a FrameTicker that repaints only that widget while playing or recording, and drops it when both
 * stop. Free space is queried once as soon as the event loop runs and then every kQueryPeriod;
 * updateSpace turns it into minutes of recording, showSpace puts that on the labels, and during a
 * take the hooks raise warnings or ask for a stop.
 */
#include "ui/playback_timer_p.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "mixer/song_clock.h"
#include "ui/frame_ticker_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// Every caption and the two space labels share this look: centred, on a transparent background,
// white at alpha 138 unless a later stylesheet replaces it.
QLabel* smallLabel(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::withAlpha(Qt::white, 138))));
  return label;
}

}  // namespace

// The song's position alone, so that a frame repaints nothing else: the time, and bar and
// beat under it.
class PlaybackTimer::RunningTime : public QWidget {
 public:
  // Fixed at 38 + 18 = 56 pixels high, the time line over the bar and beat line.
  explicit RunningTime(PlaybackTimer* owner) : QWidget(owner), owner_(owner) {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPixelSize(30);
    font_.setBold(true);
    small_ = font_;
    small_.setPixelSize(14);
    small_.setBold(false);
    setFixedHeight(kTimeHeight + kBarBeatHeight);
    // Paints its own backdrop (the desk), so a frame repaints this widget and nothing below.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  // Reads the owner's text and colour at each paint, so a repaint always shows the song frame
  // heard at that moment.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), theme::kBackground);
    p.setFont(font_);
    p.setPen(owner_->runningColour());
    p.drawText(QRect(0, 0, width(), kTimeHeight), Qt::AlignCenter, owner_->runningText());
    p.setFont(small_);
    p.setPen(theme::kDimText);
    p.drawText(QRect(0, kTimeHeight, width(), kBarBeatHeight), Qt::AlignCenter, owner_->barBeat());
  }

 private:
  static constexpr int kTimeHeight = 38;
  static constexpr int kBarBeatHeight = 18;
  PlaybackTimer* owner_;
  QFont font_;
  QFont small_;
};

// showSpace runs before any query, so the labels start from remainingMinutes_ = -1, the
// not-yet-queried state, and the disk line is empty.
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
  // A zero delay defers the first query until the event loop runs, after construction; the
  // periodic one then repeats it.
  firstQuery_ = clock_.singleShot(Millis(0), [this] { updateSpace(); });
  queryTimer_ = clock_.periodic(kQueryPeriod, [this] { updateSpace(); });
}

PlaybackTimer::~PlaybackTimer() = default;

// wasActive is taken before the flags change, so a ticker is made only when going from idle to
// active and dropped only on the way back; repeated calls in the same state keep the running one.
// The track count is clamped, so setInputs(false, true, 0) records as one track and updateSpace
// never multiplies by zero.
void PlaybackTimer::setInputs(bool playing, bool recording, int recordingTracks) {
  const bool wasActive = active();
  playing_ = playing;
  recording_ = recording;
  recordingTracks_ = std::max(1, recordingTracks);
  if (active() && !wasActive) {
    ticker_ = std::make_unique<FrameTicker>([this] { running_->update(); });
    ticker_->start();
  } else if (!active() && wasActive) {
    ticker_.reset();
  }
  running_->update();
}

// Unchanged tempo and signature cause no repaint.
void PlaybackTimer::setSong(int bpm, int beatsPerBar) {
  if (bpm == bpm_ && beatsPerBar == beatsPerBar_) return;
  bpm_ = bpm;
  beatsPerBar_ = beatsPerBar;
  running_->update();
}

// Without a songFrame hook the position stays at frame 0, "bar 1" at any tempo.
std::int64_t PlaybackTimer::songFrame() const {
  return hooks_.songFrame ? hooks_.songFrame() : 0;
}

QString PlaybackTimer::runningText() const {
  return songTimeText(songFrame(), kSampleRate);
}

QString PlaybackTimer::barBeat() const {
  const BarBeat at = barBeatAt(songFrame(), bpm_, beatsPerBar_, kSampleRate);
  return barBeatText(at.bar, at.beat);
}

QColor PlaybackTimer::runningColour() const {
  return recording_ ? theme::kRed : QColor(Qt::white);
}

// Empty while remainingMinutes_ is negative, which it is until the first query has run.
QString PlaybackTimer::diskLine() const {
  return remainingMinutes_ < 0 ? QString() : diskSpaceText(freeBytes_);
}

// Worked example: with the 104857600-byte fallback, two tracks and a takeBytesPerSecond of 176400,
// bytesPerSecond is 352800, which gives 297.2 seconds or about 4.95 minutes.
void PlaybackTimer::updateSpace() {
  // Read straight from the file system where takes land; when it cannot be asked, the guard
  // assumes 100 MiB, as it always has.
  const std::int64_t free = freeSpace_.bytesAvailable().value_or(kFallbackFreeBytes);
  const double bytesPerSecond = static_cast<double>(recordingTracks_) * takeBytesPerSecond_;
  const double minutes = static_cast<double>(free) / bytesPerSecond / 60.0;
  freeBytes_ = free;
  remainingMinutes_ = minutes;
  showSpace();
  // The labels are updated in any state; the warnings only matter while a take is being written.
  if (!recording_) return;
  // Both branches run again at every query while the condition lasts, so the alarm and diskFull
  // repeat every 10 seconds until the take stops.
  if (minutes < 0.5) {
    hooks_.showMessage(QStringLiteral("DISK FULL - RECORDING STOPPED!"), kMessageDuration, ToastStyle::alarm);
    hooks_.diskFull();
  } else if (minutes < 2.0) {
    hooks_.showMessage(QStringLiteral("Warning: Disk space is very low! (< 2 mins remaining)"),
                       kMessageDuration, ToastStyle::warning);
  }
}

// Each value is compared before it is set, so a query that changes nothing touches no label.
void PlaybackTimer::showSpace() {
  const AvailableTime shown = available();
  const QString css = QStringLiteral("color: %1; background: transparent;").arg(theme::css(shown.colour));
  if (availableLabel_->text() != shown.text) availableLabel_->setText(shown.text);
  if (availableLabel_->styleSheet() != css) availableLabel_->setStyleSheet(css);
  const QString disk = diskLine();
  if (diskLabel_->text() != disk) diskLabel_->setText(disk);
}

}  // namespace ostinel::ui
