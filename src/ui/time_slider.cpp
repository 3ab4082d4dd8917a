/*
 * Draws the position slider and turns left-button presses, drags and releases into a single seek.
 * setInputs caches the mixer state's playing flag, length and start, and while playing keeps a
 * FrameTicker whose callback repaints only the strip between the last painted thumb x and the new
 * one. value() gives the drag position during a drag, else the song frame from the supplied
 * callback as a fraction of the length. paintEvent records the x it drew the thumb at, and
 * repaintThumbTravel measures travel against that.
 */
#include "ui/time_slider_p.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "mixer/mixer_notifier.h"
#include "ui/frame_ticker_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {

namespace {
// The thumb's radius in pixels; the track is inset by it plus two, so a thumb at 0.0 or 1.0 still
// fits inside the widget.
constexpr double kThumbRadius = 8.0;
}  // namespace

TimeSlider::TimeSlider(std::function<std::int64_t()> songFrame, QWidget* parent)
    : QWidget(parent), songFrame_(std::move(songFrame)) {
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(36);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAttribute(
      Qt::WA_OpaquePaintEvent);  // paints the bar's shading itself: a frame repaints the slider alone
}

TimeSlider::~TimeSlider() = default;

void TimeSlider::setInputs(bool playing, Micros length, Micros start) {
  // After the first call, identical inputs do nothing and cost no repaint; initialised_ lets the
  // very first call through even when it matches the defaults.
  if (initialised_ && playing == playing_ && length == length_ && start == start_) return;
  initialised_ = true;
  playing_ = playing;
  length_ = length;
  start_ = start;
  // The ticker is created only on the switch into playing and dropped on the switch to rest;
  // during a drag its frames skip the partial repaint, since the mouse handlers already call
  // update().
  if (playing && !ticker_) {
    ticker_ = std::make_unique<FrameTicker>([this] {
      if (!dragging_) repaintThumbTravel();
    });
    ticker_->start();
  }
  if (!playing) ticker_.reset();
  // Every accepted change repaints the whole slider, which is how a new start position at rest
  // reaches the thumb.
  update();
}

double TimeSlider::thumbX(double value) const {
  const QRectF t = track();
  return t.left() + t.width() * value;
}

void TimeSlider::repaintThumbTravel() {
  // Between two frames only the stretch the thumb travelled changes.
  const double x = thumbX(value());
  // Less than a quarter pixel of travel is not repainted. Example: reach is 14, so a thumb moving
  // from x 100 to x 103 repaints a full-height rect from x 86, 31 pixels wide.
  if (std::abs(x - paintedThumbX_) < 0.25) return;
  const double reach = kThumbRadius + 6;
  const int left = static_cast<int>(std::floor(std::min(x, paintedThumbX_) - reach));
  const int right = static_cast<int>(std::ceil(std::max(x, paintedThumbX_) + reach));
  update(QRect(left, 0, right - left, height()));
}

double TimeSlider::value() const {
  if (dragging_) return dragValue_;
  // A length under one frame, or no callback, pins the thumb at 0; otherwise the ratio is clamped,
  // so a frame past the end stays on the track. Example: frame 22050 of 44100 gives 0.5.
  const std::int64_t length = Transport::framesAt(length_);
  if (length < 1 || !songFrame_) return 0.0;
  return std::clamp(static_cast<double>(songFrame_()) / static_cast<double>(length), 0.0, 1.0);
}

QRectF TimeSlider::track() const {
  // A 4-pixel bar centred vertically, inset 10 pixels from each side: a 400-pixel widget gets a
  // track from x 10, 380 wide.
  return QRectF(kThumbRadius + 2, height() / 2.0 - 2, width() - 2 * (kThumbRadius + 2), 4);
}

double TimeSlider::valueAt(double x) const {
  const QRectF t = track();
  // A widget narrower than the insets leaves a track of no width; 0.0 avoids dividing by it.
  if (t.width() <= 0) return 0.0;
  return std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
}

void TimeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // A press moves the thumb to the pointer but does not seek yet.
  dragValue_ = valueAt(event->position().x());
  update();
}

void TimeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragValue_ = valueAt(event->position().x());
  update();
}

void TimeSlider::mouseReleaseEvent(QMouseEvent* event) {
  // A release of another button, or one without a press on the slider, sends no seek.
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  const double v = valueAt(event->position().x());
  // The seek uses the release position; clearing dragging_ first lets value() follow the song
  // frame again.
  dragging_ = false;
  update();
  emit seekRequested(v);
}

void TimeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QWidget* bar = parentWidget();
  // The gradient is set in the parent bar's coordinates, shifted by -y(), so the slider's
  // background continues the bar's shading; without a parent it spans the slider alone.
  p.fillRect(rect(), bar ? theme::transportGradient(-y(), bar->height() - y())
                         : theme::transportGradient(0, height()));
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF t = track();
  const double v = value();
  // Kept so that repaintThumbTravel measures from what is on screen.
  paintedThumbX_ = thumbX(v);

  QPainterPath groove;
  groove.addRoundedRect(t, 2, 2);
  p.fillPath(groove, theme::kBezel);
  p.setPen(QPen(theme::withAlpha(Qt::white, 20), 1.0));
  p.drawPath(groove);

  const QRectF active(t.left(), t.top(), t.width() * v, t.height());
  QPainterPath activePath;
  activePath.addRoundedRect(active, 2, 2);
  p.fillPath(activePath, theme::kAmber);

  const QPointF thumb(t.left() + t.width() * v, t.center().y());
  QPainterPath halo;
  halo.addEllipse(thumb, kThumbRadius - 2, kThumbRadius - 2);
  // The glow shows only while the thumb is being dragged.
  if (dragging_) theme::paintGlow(p, halo, theme::kAmber, 4);
  // The cap is lit from 3 pixels above its centre.
  QRadialGradient cap(thumb - QPointF(0, 3), kThumbRadius * 1.4);
  cap.setColorAt(0.0, theme::kAmber.lighter(130));
  cap.setColorAt(1.0, theme::kAmber.darker(115));
  p.setPen(QPen(theme::kOutline, 1.0));
  p.setBrush(cap);
  p.drawEllipse(thumb, kThumbRadius, kThumbRadius);
}

}  // namespace ostinel::ui
