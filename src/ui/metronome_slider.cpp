/*
 * Implements the value box and the labelled slider row of the metronome panel. MetronomeSlider
 * lays out a fixed-width amber name, a ValueSlider that takes the remaining width, and a ValueBox.
 * The slider's moved signal is forwarded as changed, and only a tappable box forwards clicks as
 * boxTapped. setValue sets the slider position and the box text together; the caller supplies text
 * that matches the value.
 */
#include "ui/metronome_slider_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/theme_p.h"
#include "ui/value_slider_p.h"

namespace ostinel::ui {
namespace {
// Fine enough that a drag feels continuous: a tenth of a BPM, a thousandth of the volume.
constexpr int kSteps = 2700;
}  // namespace

ValueBox::ValueBox(bool tappable, QWidget* parent) : QAbstractButton(parent), tappable_(tappable) {
  // The box never takes keyboard focus and stays at its 58×22 size hint.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(sizeHint());
  if (tappable_) setCursor(Qt::PointingHandCursor);
}

void ValueBox::setValueText(const QString& text) {
  // Skips the repaint when the text is unchanged, since the owner resends the value on every state
  // change.
  if (text == this->text()) return;
  setText(text);
  update();
}

void ValueBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  // A tappable box is amber, darkened while pressed. Otherwise it is white at alpha 26 over the
  // background.
  p.setBrush(tappable_ ? (isDown() ? theme::kAmber.darker(115) : theme::kAmber)
                       : theme::withAlpha(Qt::white, 26));
  p.drawRoundedRect(box, 4, 4);
  QFont f = font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(tappable_ ? QColor(Qt::black) : QColor(Qt::white));
  p.drawText(box, Qt::AlignCenter, text());
}

MetronomeSlider::MetronomeSlider(const QString& label, double minimum, double maximum, bool tappableBox,
                                 QWidget* parent)
    : QWidget(parent),
      slider_(new ValueSlider(minimum, maximum, kSteps, this)),
      box_(new ValueBox(tappableBox, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* name = new QLabel(label, this);
  QFont f = name->font();
  f.setPixelSize(11);
  f.setBold(true);
  name->setFont(f);
  // The fixed name width lines up the sliders of all rows.
  name->setFixedWidth(54);
  name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::kAmber)));
  row->addWidget(name);
  row->addWidget(slider_, 1);
  row->addWidget(box_);
  connect(slider_, &ValueSlider::moved, this, &MetronomeSlider::changed);
  // An untappable box still paints but emits nothing.
  if (tappableBox) connect(box_, &QAbstractButton::clicked, this, &MetronomeSlider::boxTapped);
}

void MetronomeSlider::setValue(double value, const QString& text) {
  slider_->setRealValue(value);
  box_->setValueText(text);
}

}  // namespace ostinel::ui
