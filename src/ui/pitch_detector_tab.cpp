#include "ui/pitch_detector_tab_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <span>
#include <utility>

#include "base/async.h"
#include "dsp/pitch_analysis_p.h"
#include "ui/dialog_kit_p.h"
#include "ui/glow_label_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

const QString kNoNote = QStringLiteral("--");
const QString kTakeMessage = QStringLiteral("The pitch detector is off while a take is recording.");
const QString kInputFailure = QStringLiteral("The audio input could not be opened: ");
constexpr int kMeterWidth = 404;  // the needle's 4 px at +50 cents end at 350 + 4, with room

// The cents meter: a thin bar, the centre mark, and the needle where the page puts it.
class CentsMeter : public QWidget {
 public:
  explicit CentsMeter(const PitchDetectorTab& page) : page_(page) { setFixedSize(kMeterWidth, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int mid = height() / 2;
    p.fillRect(QRect(0, mid - 2, width(), 4), theme::withAlpha(Qt::white, 40));
    p.fillRect(QRect(PitchDetectorTab::kNeedleZero + 1, mid - 10, 2, 20), theme::withAlpha(Qt::white, 160));
    if (const std::optional<int> left = page_.needleLeft()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(page_.stateColour());
      p.drawRoundedRect(QRectF(*left, mid - 15, 4, 30), 2, 2);
    }
  }

 private:
  const PitchDetectorTab& page_;
};

QWidget* scaleLabels() {
  auto* row = new QWidget;
  row->setFixedWidth(kMeterWidth);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const QColor dim = theme::withAlpha(Qt::white, 110);
  layout->addWidget(textLabel(QStringLiteral("-50"), 12, dim), 0, Qt::AlignLeft);
  layout->addStretch();
  layout->addWidget(textLabel(QStringLiteral("0"), 12, dim), 0, Qt::AlignHCenter);
  layout->addStretch();
  layout->addWidget(textLabel(QStringLiteral("+50"), 12, dim), 0, Qt::AlignRight);
  return row;
}

}  // namespace

PitchDetectorTab::PitchDetectorTab(const CaptureFactory& newCapture, QWidget* parent)
    : DialogPage(parent), newCapture_(newCapture) {
  setFocusPolicy(Qt::ClickFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 40, 0, 16);
  column->setSpacing(12);
  noteLabel_ = new GlowLabel(96, this);
  column->addWidget(noteLabel_);
  frequencyLabel_ = textLabel(QString(), 22, theme::kDimText);
  column->addWidget(frequencyLabel_);
  column->addSpacing(24);
  meter_ = new CentsMeter(*this);
  column->addWidget(meter_, 0, Qt::AlignHCenter);
  column->addWidget(scaleLabels(), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  messageLabel_ = textLabel(QString(), 13, theme::kOrangeAccent);
  messageLabel_->setWordWrap(true);
  column->addWidget(messageLabel_);
  column->addStretch();
  refresh();
}

PitchDetectorTab::~PitchDetectorTab() {
  QObject::disconnect(subscription_);
  // A start or stop under way finishes the job itself; otherwise an open stream is closed
  // here, without waiting. The capture instance goes when the last of them lets go.
  if (streaming_ && !busy_) {
    async::detach([](std::shared_ptr<recorder::Capture> capture) -> QCoro::Task<> {
      const bool recording = co_await capture->isRecording();
      if (recording) co_await capture->stop();
    }(capture_));
  }
}

std::shared_ptr<recorder::Capture> PitchDetectorTab::captureInstance() {
  if (!capture_) capture_ = newCapture_();
  return capture_;
}

void PitchDetectorTab::onTabChange(int selected) {
  if (selected == 1 && selected_ != 1) {  // a new visit tries again
    gaveUp_ = false;
    failure_.clear();
  }
  selected_ = selected;
  refresh();
  if (!busy_) async::detach(follow());
}

void PitchDetectorTab::setTakeRunning(bool running) {
  if (running == takeRunning_) return;
  takeRunning_ = running;
  refresh();
  if (!busy_) async::detach(follow());
}

// Brings the stream in line with what the page should do, one start or stop at a time;
// what changes meanwhile is picked up by the next round.
QCoro::Task<> PitchDetectorTab::follow() {
  QPointer<PitchDetectorTab> self(this);
  busy_ = true;
  for (;;) {
    const bool wanted = selected_ == 1 && !takeRunning_ && !gaveUp_;
    if (wanted == streaming_) break;
    if (wanted) {
      // A failed start gives up until the next visit; one cut short by a change just ends.
      co_await startListening();
      if (!self) co_return;
    } else {
      co_await stopListening();
      if (!self) co_return;
    }
  }
  busy_ = false;
}

QCoro::Task<> PitchDetectorTab::startListening() {
  QPointer<PitchDetectorTab> self(this);
  const std::shared_ptr<recorder::Capture> capture = captureInstance();
  const bool granted = co_await capture->hasPermission(true);
  if (!self) co_return;
  if (!granted) {
    gaveUp_ = true;  // no message: the page simply stays idle
    co_return;
  }
  if (selected_ != 1 || takeRunning_) co_return;  // the page was left while asking
  failure_.clear();
  listening_ = true;
  refresh();

  const recorder::StreamConfig config{.sampleRate = 44100, .channels = 1};
  recorder::PcmStream* stream = nullptr;
  std::string error;
  try {
    stream = co_await capture->startStream(config);
  } catch (...) {
    error = async::describe(std::current_exception());
  }
  if (!self) {
    // The page went while the stream opened: nobody else will close it.
    if (stream != nullptr) co_await capture->stop();
    co_return;
  }
  if (stream == nullptr) {
    listening_ = false;
    gaveUp_ = true;
    failure_ = kInputFailure + QString::fromStdString(error);
    refresh();
    co_return;
  }
  streaming_ = true;
  buffer_.clear();
  subscription_ = connect(stream, &recorder::PcmStream::chunk, this, &PitchDetectorTab::onChunk);
}

QCoro::Task<> PitchDetectorTab::stopListening() {
  QPointer<PitchDetectorTab> self(this);
  const std::shared_ptr<recorder::Capture> capture = captureInstance();
  QObject::disconnect(subscription_);
  const bool recording = co_await capture->isRecording();
  if (recording) co_await capture->stop();
  if (!self) co_return;
  streaming_ = false;
  buffer_.clear();
  listening_ = false;
  frequency_ = 0.0;
  note_ = kNoNote;
  deviation_ = 0.0;
  refresh();
}

void PitchDetectorTab::onChunk(const QByteArray& bytes) {
  if (!listening_) return;
  buffer_.append(bytes);
  if (buffer_.size() < kAnalysisBytes) return;
  // The whole buffer, also what the last chunk brought beyond the size; nothing carries over.
  const QByteArray full = std::exchange(buffer_, QByteArray());
  analyzePitch(full);
}

// About 0.1 ms per buffer: cheap enough to stay on the event loop with the chunks.
void PitchDetectorTab::analyzePitch(const QByteArray& bytes) {
  if (!listening_) return;
  const std::span<const std::uint8_t> samples(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size()));
  const std::optional<dsp::detail::PitchReading> reading = dsp::detail::analyzePitch(samples);
  if (!reading) return;  // too quiet or no clear period: the display keeps what it shows
  frequency_ = reading->frequency;
  note_ = QString::fromLatin1(reading->note.data(), static_cast<qsizetype>(reading->note.size()));
  deviation_ = reading->cents;
  refresh();
}

QString PitchDetectorTab::frequencyText() const {
  if (!listening_ || note_ == kNoNote) return QStringLiteral("--- Hz");
  return QString::number(frequency_, 'f', 1) + QStringLiteral(" Hz");
}

QColor PitchDetectorTab::stateColour() const {
  if (!listening_ || note_ == kNoNote) return theme::withAlpha(Qt::white, 138);
  if (std::abs(deviation_) < 5.0) return theme::kGreenAccent;
  return deviation_ > 0 ? theme::kRedAccent : theme::kOrangeAccent;
}

QColor PitchDetectorTab::noteColour() const {
  return listening_ ? stateColour() : theme::withAlpha(Qt::white, 61);
}

bool PitchDetectorTab::glows() const {
  return listening_ && stateColour() == theme::kGreenAccent;
}

std::optional<int> PitchDetectorTab::needleLeft() const {
  if (!listening_ || note_ == kNoNote) return std::nullopt;
  return kNeedleZero + static_cast<int>(std::lround(kPixelsPerCent * deviation_));
}

QString PitchDetectorTab::message() const {
  if (takeRunning_ && selected_ == 1) return kTakeMessage;
  return failure_;
}

void PitchDetectorTab::refresh() {
  noteLabel_->setText(note_);
  noteLabel_->setColour(noteColour());
  noteLabel_->setGlow(glows() ? std::optional<QColor>(theme::kGreenAccent) : std::nullopt);
  frequencyLabel_->setText(frequencyText());
  messageLabel_->setText(message());
  meter_->update();
}

}  // namespace ostinel::ui
