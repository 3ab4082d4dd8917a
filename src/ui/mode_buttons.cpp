/*
 * Draws the metronome panel's choice buttons by hand on QAbstractButton, so Qt supplies pressing
 * and the clicked signal while the look is painted here. Both kinds share prepare and labelFont,
 * hold their selection in selected_ and change it only through setSelected, which repaints only
 * when the value differs; a press shows only through isDown() in the fill.
 */
#include "ui/mode_buttons_p.h"

#include <QPainter>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

QFont labelFont(QFont f, int pixelSize) {
  f.setPixelSize(pixelSize);
  f.setBold(true);
  return f;
}

void prepare(QAbstractButton* button) {
  button->setFocusPolicy(Qt::NoFocus);  // the screen keeps the keyboard
  button->setCursor(Qt::PointingHandCursor);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace

SmallModeButton::SmallModeButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  prepare(this);
}

void SmallModeButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void SmallModeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px antialiased border on whole pixels, so a 34x24 button's
  // outline runs from 0.5 to 33.5 instead of blurring across two pixel columns.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kAmber);
  } else {
    p.setPen(QPen(theme::kFaint, 1.0));
    p.setBrush(isDown() ? theme::kFaint : Qt::transparent);
  }
  p.drawRoundedRect(box, 4, 4);
  p.setFont(labelFont(font(), 11));
  p.setPen(selected_ ? QColor(Qt::black) : theme::kDimText);
  p.drawText(box, Qt::AlignCenter, text());
}

ModeButton::ModeButton(const QString& label, QColor colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
  setText(label);
  prepare(this);
}

void ModeButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

QColor ModeButton::labelColour() const {
  // Unselected labels use the mode's own colour at alpha 128 of 255, about half opacity.
  return selected_ ? colour_ : theme::withAlpha(colour_, 128);
}

void ModeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(selected_ ? QPen(colour_, 1.5) : Qt::NoPen);
  p.setBrush(isDown() ? theme::kPanelTop : theme::kBezel);
  p.drawRoundedRect(box, 5, 5);
  p.setFont(labelFont(font(), 12));
  p.setPen(labelColour());
  p.drawText(box, Qt::AlignCenter, text());
}

}  // namespace ostinel::ui
