/*
 * Drives and draws the beat light. setMode creates a MetronomeTicker only while the light is not
 * idle. On each metronome tick the ticker restarts a linear 0-to-1 animation, runs it back to 0
 * once that rise finishes, and asks the view to repaint on each value. BeatLight paints its own
 * background, then either the flash for the ticker's current value or a faint ring, and then the
 * disc and caption on top.
 */
#include "ui/beat_light_p.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "audio/metronome.h"
#include "ui/strip_frame_p.h"
#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {
constexpr double kAreaSize = 80.0;
constexpr double kDiscSize = 60.0;
}  // namespace

MetronomeTicker::MetronomeTicker(const audio::Metronome& metronome, QWidget* view) : view_(view) {
  animation_.setDuration(kRunMs);
  animation_.setEasingCurve(QEasingCurve::Linear);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    value_ = v.toDouble();
    view_->update();
  });
  connect(&animation_, &QAbstractAnimation::finished, this, &MetronomeTicker::onFinished);
  connect(&metronome, &audio::Metronome::onTick, this, &MetronomeTicker::onTick);
}

void MetronomeTicker::onTick() {
  // A beat during a run restarts it from 0; only the last started run turns into the way down.
  animation_.stop();
  rising_ = true;
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.start();
}

void MetronomeTicker::onFinished() {
  // Only the end of a rise starts the fall; the end of the fall leaves the animation stopped until
  // the next tick.
  if (!rising_) return;
  rising_ = false;
  animation_.setStartValue(1.0);
  animation_.setEndValue(0.0);
  animation_.start();
}

BeatLight::BeatLight(const audio::Metronome& metronome, QWidget* parent)
    : QWidget(parent), metronome_(metronome) {
  setFixedHeight(sizeHint().height());
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Paints the panel's shading behind itself, so a flash repaints this widget alone.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

BeatLight::~BeatLight() = default;

void BeatLight::setMode(bool idle, bool countIn) {
  bool changed = countIn != countIn_;
  countIn_ = countIn;
  if (idle && ticker_) {
    // Destroying the ticker also ends its connection to the metronome's ticks.
    ticker_.reset();
    changed = true;
  } else if (!idle && !ticker_) {
    ticker_ = std::make_unique<MetronomeTicker>(metronome_, this);
    changed = true;
  }
  if (changed) update();
}

QString BeatLight::caption() const {
  return countIn_ ? QStringLiteral("COUNT") : QStringLiteral("VISUAL");
}

QColor BeatLight::captionColour() const {
  return countIn_ ? theme::kRed : theme::kLightBlueAccent;
}

QColor BeatLight::discColour() const {
  return ticker_ ? QColor(Qt::white) : theme::kGrey;
}

void BeatLight::paintFlash(QPainter& p, QPointF centre, double v) const {
  if (v <= 0.0) return;  // between beats the circle is invisible
  const double radius = kAreaSize / 2 * kScale;
  // The glow: the circle grown by the spread, fading out over the blur radius.
  const double spread = 2 * v + 2;
  const double blur = 5 * v + 10;
  // At v = 1 the circle has radius 40 * 1.5 = 60, spread 4 and blur 15, so the glow reaches 79.
  // Its full colour (alpha 153) ends at (60 + 4 - 7.5) / 79, about 0.72, and fades to nothing at
  // the edge.
  const double outer = radius + spread + blur;
  QRadialGradient glow(centre, outer);
  glow.setColorAt((radius + spread - blur / 2) / outer,
                  theme::withAlpha(theme::kAmber, static_cast<int>(153 * v)));
  glow.setColorAt(1.0, theme::withAlpha(theme::kAmber, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(centre, outer, outer);
  p.setBrush(theme::withAlpha(theme::kAmber, static_cast<int>(204 * v)));
  p.drawEllipse(centre, radius, radius);
}

void BeatLight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QWidget* box = parentWidget();
  // With WA_OpaquePaintEvent nothing is drawn behind this widget, so it fills itself with the
  // parent's strip gradient, shifted by its own y so the shading lines up with the parent's.
  p.fillRect(rect(), box ? stripBodyGradient(-y(), box->height() - y()) : stripBodyGradient(0, height()));
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  if (ticker_) {
    paintFlash(p, centre, ticker_->value());
  } else {
    p.setPen(QPen(theme::kFaint, 2.0));
    p.setBrush(Qt::NoBrush);
    // Radius 39 with a 2-pixel pen keeps the ring's stroke inside the 80-pixel area.
    p.drawEllipse(centre, kAreaSize / 2 - 1, kAreaSize / 2 - 1);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(discColour());
  p.drawEllipse(centre, kDiscSize / 2, kDiscSize / 2);
  QFont f = font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(captionColour());
  p.drawText(QRectF(centre.x() - kDiscSize / 2, centre.y() - kDiscSize / 2, kDiscSize, kDiscSize),
             Qt::AlignCenter, caption());
}

}  // namespace ostinel::ui
