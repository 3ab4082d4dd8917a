#include "ui/modal_overlay_p.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme_p.h"

namespace ostinel::ui {

ModalOverlay::ModalOverlay(QWidget* host, bool dismissible)
    : QWidget(host), panel_(new QFrame(this)), content_(new QVBoxLayout(panel_)), dismissible_(dismissible) {
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName(QStringLiteral("dialogPanel"));
  setSquareCorners(false);
  content_->setContentsMargins(24, 22, 24, 16);
  content_->setSpacing(10);
  auto* shadow = new QGraphicsDropShadowEffect(panel_);
  shadow->setBlurRadius(40);
  shadow->setOffset(0, 8);
  shadow->setColor(theme::withAlpha(Qt::black, 200));
  panel_->setGraphicsEffect(shadow);
  host->installEventFilter(this);
  hide();
}

void ModalOverlay::setSquareCorners(bool square) {
  panel_->setStyleSheet(QStringLiteral("QFrame#dialogPanel { background: #1E1E20; border: 1px solid #3A3A3E;"
                                       " border-radius: %1px; }")
                            .arg(square ? 0 : 10));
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

void ModalOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::withAlpha(Qt::black, 138));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (dismissible_ && !panel_->geometry().contains(event->position().toPoint())) finish();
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
