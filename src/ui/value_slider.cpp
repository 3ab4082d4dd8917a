/*
 * Maps a real range onto the integer positions 0…steps, jumps to the press point through a proxy
 * style, and paints its own track, thumb and drag bubble. setRealValue writes a position with
 * signals blocked. A user's change emits valueChanged, which is re-emitted as moved with
 * realValue. realValue converts the position back into the real range.
 */
#include "ui/value_slider_p.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

constexpr double kThumbRadius = 8.0;

// The platform's slider, except that the left button sets the value where it is pressed.
class JumpToPressStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // With the left button as the absolute-set button, a left press moves the handle straight to
    // the pointer.
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

ValueSlider::ValueSlider(double minimum, double maximum, int steps, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
  // Over the application's own style, so the geometry matches the rest of the program.
  auto* style = new JumpToPressStyle(QStyleFactory::create(QApplication::style()->name()));
  // The slider's parentage deletes the style with the slider, since setStyle does not take
  // ownership.
  style->setParent(this);
  setStyle(style);
  // steps 100 gives 101 positions, with maximum() equal to steps from here on.
  setRange(0, steps);
  setFocusPolicy(Qt::NoFocus);  // the screen keeps the keyboard
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(24);
  connect(this, &QSlider::valueChanged, this, [this] { emit moved(realValue()); });
}

void ValueSlider::setRealValue(double value) {
  const double span = maximum_ - minimum_;
  const double fraction =
      span > 0 && std::isfinite(value) ? std::clamp((value - minimum_) / span, 0.0, 1.0) : 0.0;
  const QSignalBlocker quiet(this);
  setValue(static_cast<int>(std::lround(fraction * maximum())));  // repaints only on a change
}

double ValueSlider::realValue() const {
  // Position 150 of 200 in −1…1 gives −1 + 2 × 0.75 = 0.5. The max(1, …) avoids dividing by zero
  // when steps is 0, leaving the minimum.
  return minimum_ + (maximum_ - minimum_) * value() / std::max(1, maximum());
}

void ValueSlider::setDragLabel(std::function<QString(double)> label) {
  dragLabel_ = std::move(label);
}

void ValueSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QStyleOptionSlider option;
  initStyleOption(&option);
  // Drawn where the style places the groove and the handle, so a press lands where it looks.
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // Half a pixel puts the thumb's centre on the pixel centre of the style's handle and groove.
  const QPointF thumb(handle.center().x() + 0.5, groove.center().y() + 0.5);
  const QRectF track(groove.left() + 2, thumb.y() - 2, groove.width() - 4, 4);

  QPainterPath whole;
  whole.addRoundedRect(track, 2, 2);
  p.fillPath(whole, theme::withAlpha(theme::kAmber, 60));
  QPainterPath active;
  // The filled part runs from the track's left end to the thumb's centre.
  active.addRoundedRect(QRectF(track.left(), track.top(), thumb.x() - track.left(), track.height()), 2, 2);
  p.fillPath(active, theme::kAmber);

  p.setPen(QPen(theme::kOutline, 1.0));
  p.setBrush(isSliderDown() ? theme::kAmber.lighter(115) : theme::kAmber);
  p.drawEllipse(thumb, kThumbRadius, kThumbRadius);

  if (isSliderDown() && dragLabel_) {
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    const QString text = dragLabel_(realValue());
    const qreal w = QFontMetricsF(f).horizontalAdvance(text) + 12;
    // The bubble is 18 px high, with its bottom 4 px above the thumb's top. It is then clamped to
    // stay inside the slider's width and below its top edge.
    QRectF bubble(thumb.x() - w / 2, thumb.y() - kThumbRadius - 22, w, 18);
    bubble.moveLeft(std::clamp(bubble.left(), 0.0, width() - w));
    bubble.moveTop(std::max(0.0, bubble.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kAmber);
    p.drawRoundedRect(bubble, 4, 4);
    p.setPen(Qt::black);
    p.drawText(bubble, Qt::AlignCenter, text);
  }
}

}  // namespace ostinel::ui
