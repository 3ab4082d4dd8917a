#include "ui/modal_overlay_p.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme_p.h"

namespace ostinel::ui {

ModalOverlay::ModalOverlay(QWidget* host, bool dismissible)
    : QWidget(host),
      panel_(new QFrame(this)),
      content_(new QVBoxLayout(panel_)),
      border_(0x3A, 0x3A, 0x3E),
      dismissible_(dismissible) {
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName(QStringLiteral("dialogPanel"));
  setSquareCorners(false);
  content_->setContentsMargins(24, 22, 24, 16);
  content_->setSpacing(10);
  host->installEventFilter(this);
  hide();
}

void ModalOverlay::setSquareCorners(bool square) {
  square_ = square;
  panel_->setStyleSheet(QStringLiteral("QFrame#dialogPanel { background: %1; border: 1px solid %2;"
                                       " border-radius: %3px; }")
                            .arg(theme::kDialogPanel.name(), border_.name())
                            .arg(square_ ? 0 : 10));
}

void ModalOverlay::setBorderColour(const QColor& colour) {
  border_ = colour;
  setSquareCorners(square_);
}

void ModalOverlay::setShadow(bool shadow) {
  shadow_ = shadow;
  update();
}

void ModalOverlay::open() {
  setGeometry(parentWidget()->rect());
  panel_->adjustSize();
  panel_->move((width() - panel_->width()) / 2, (height() - panel_->height()) / 2);
  show();
  raise();
  setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::finish() {
  if (closed_) return;
  closed_ = true;
  hide();
  // The keyboard goes back to the screen below, so its shortcuts act again.
  if (parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
  emit closed();
  deleteLater();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    panel_->move((width() - panel_->width()) / 2, (height() - panel_->height()) / 2);
  }
  return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(rect(), theme::withAlpha(Qt::black, 138));
  // Repaints inside the panel (a tuner's note, a spinner's frame) never reach its shadow.
  if (!shadow_ || panel_->geometry().contains(event->rect())) return;
  // The panel's soft shadow: rings of falling darkness under it, painted here. A graphics
  // effect on the panel would render and blur the whole panel again for every small
  // repaint inside it.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::withAlpha(Qt::black, 22));
  const QRectF panel = QRectF(panel_->geometry()).translated(0, 8);
  for (int ring = 1; ring <= 6; ++ring) {
    const qreal spread = ring * 4.0;
    p.drawRoundedRect(panel.adjusted(-spread, -spread, spread, spread), 10 + spread, 10 + spread);
  }
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (dismissible_ && !panel_->geometry().contains(event->position().toPoint())) finish();
}

bool ModalOverlay::focusNextPrevChild(bool next) {
  QWidget* from = focusWidget() != nullptr ? focusWidget() : this;
  for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
       w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
    if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return true;  // nothing else to focus: the focus stays in the dialog
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  event->accept();  // the screen below sees nothing while a dialog is open
  if (event->isAutoRepeat()) return;
  const int key = event->key();
  if (key == Qt::Key_Escape && escapeButton_) {
    if (escapeButton_->isEnabled()) escapeButton_->click();
  } else if (dismissible_ && key == Qt::Key_Escape) {
    finish();
  } else if (defaultButton_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    defaultButton_->click();
  }
}

}  // namespace ostinel::ui
