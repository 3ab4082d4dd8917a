#include "ui/name_box_p.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/theme_p.h"

namespace ostinel::ui {

NameBox::NameBox(QWidget* parent) : QWidget(parent) {
  setFixedHeight(28);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void NameBox::setTrack(const QString& name, bool hasAudio) {
  if (name == name_ && hasAudio == hasAudio_) return;
  name_ = name;
  hasAudio_ = hasAudio;
  setToolTip(name);
  update();
}

void NameBox::setLoadPercent(std::optional<int> percent) {
  if (percent == loadPercent_) return;
  loadPercent_ = percent;
  update();
}

QString NameBox::shownText() const {
  return loadPercent_ ? QStringLiteral("Decoding %1%").arg(*loadPercent_) : name_;
}

void NameBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void NameBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (hasAudio_) {
    p.setPen(QPen(theme::withAlpha(theme::kAmber, 90), 1.0));
    p.setBrush(theme::withAlpha(theme::kAmber, 30));
  } else {
    p.setPen(QPen(theme::kFaint, 1.0));
    p.setBrush(Qt::NoBrush);
  }
  p.drawRoundedRect(box, 4, 4);

  QRectF textBox = box.adjusted(6, 0, -6, 0);
  if (hasAudio_) {
    const QRectF note(textBox.left(), box.center().y() - 6, 12, 12);
    theme::paintNote(p, note, theme::kAmber);
    textBox.setLeft(note.right() + 3);
  }
  QFont f = font();
  f.setPixelSize(11);
  f.setBold(hasAudio_);
  p.setFont(f);
  p.setPen(hasAudio_ ? theme::kAmber : theme::kDimText);
  const QString shown =
      QFontMetrics(f).elidedText(shownText(), Qt::ElideRight, static_cast<int>(textBox.width()));
  p.drawText(textBox, Qt::AlignCenter, shown);
  if (loadPercent_) {
    const QRectF bar(box.left() + 3, box.bottom() - 3, (box.width() - 6) * *loadPercent_ / 100.0, 2);
    p.fillRect(bar, theme::kAmber);
  }
}

}  // namespace ostinel::ui
