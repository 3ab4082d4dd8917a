/*
 * Paints a top-bar button by hand: an outlined rounded box and a centred label, both in the
 * button's colour. The size is taken from the label's font metrics, setCompact trades padding and
 * letter spacing for width, and hover and press only change how opaque the fill is.
 */
#include "ui/project_button_p.h"

#include <QPainter>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {
// The same font serves measuring and painting, so the fixed size matches the drawn text; compact
// drops the 1-pixel letter spacing.
QFont labelFont(QFont f, bool compact) {
  f.setPixelSize(12);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, compact ? 0.0 : 1.0);
  return f;
}
}  // namespace

ProjectButton::ProjectButton(const QString& label, QColor colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
  setText(label);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

// Width is the label's advance plus 26 pixels of padding (14 when compact); height is always 32.
QSize ProjectButton::sizeHint() const {
  const QFontMetrics fm(labelFont(font(), compact_));
  return {fm.horizontalAdvance(text()) + (compact_ ? 14 : 26), 32};
}

// The size depends on compact, so the fixed size is set again before repainting.
void ProjectButton::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  setFixedSize(sizeHint());
  update();
}

void ProjectButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void ProjectButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void ProjectButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the 1-pixel pen inside the widget instead of clipping half of it.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(colour_, 1.0));
  // Fill alpha: 60 while pressed, 30 while hovered, 12 at rest.
  p.setBrush(theme::withAlpha(colour_, isDown() ? 60 : hovered_ ? 30 : 12));
  p.drawRoundedRect(box, 5, 5);
  p.setFont(labelFont(font(), compact_));
  p.setPen(colour_);
  p.drawText(box, Qt::AlignCenter, text());
}

}  // namespace ostinel::ui
