/*
 * Shows one message at a time as an overlay near the bottom centre of its host, letting mouse
 * events through and taking no focus. showMessage sets the text and style, sizes and places the
 * box, shows it, and restarts a single-shot timer that hides it. A filter on the host places the
 * box again when the host is resized while it is visible. paintEvent draws a filled rounded box
 * for warnings and alarms, and an amber-outlined box with an accent stripe for plain messages.
 */
#include "ui/toast_p.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/theme_p.h"

namespace ostinel::ui {

Toast::Toast(QWidget* host) : QWidget(host), label_(new QLabel(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 12, 20, 12);
  layout->addWidget(label_);
  QFont f = label_->font();
  f.setPixelSize(14);
  label_->setFont(f);
  timer_.setSingleShot(true);
  // Starting the timer again for each new message restarts the countdown, so a new message gets
  // its full duration.
  connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
  host->installEventFilter(this);
  hide();
}

void Toast::showMessage(const QString& text, std::chrono::milliseconds duration, ToastStyle style) {
  label_->setText(text);
  style_ = style;
  switch (style) {
    case ToastStyle::plain:
      label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::kText)));
      break;
    case ToastStyle::warning:
      label_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
      break;
    case ToastStyle::alarm:
      label_->setStyleSheet(QStringLiteral("color: white; font-weight: bold; background: transparent;"));
      break;
  }
  duration_ = duration;
  // adjustSize runs before place so the size hint reflects the new text.
  adjustSize();
  place();
  show();
  raise();
  timer_.start(duration);
}

QString Toast::text() const {
  return label_->text();
}

void Toast::place() {
  const QWidget* host = parentWidget();
  // The width is at least 320 pixels but never more than the host's width less 40; for example, a
  // 300-pixel host gives 260.
  const int w = std::min(std::max(sizeHint().width(), 320), host->width() - 40);
  resize(w, sizeHint().height());
  // Horizontally centred, 24 pixels above the host's bottom edge.
  move((host->width() - w) / 2, host->height() - height() - 24);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  // The base result is returned, so the resize still reaches the host.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QWidget::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the antialiased 1-pixel outline crisp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (style_ != ToastStyle::plain) {
    p.setPen(Qt::NoPen);
    p.setBrush(style_ == ToastStyle::warning ? theme::kOrange : theme::kRed);
    p.drawRoundedRect(box, 8, 8);
    return;
  }
  p.setPen(QPen(theme::withAlpha(theme::kAmber, 120), 1.0));
  p.setBrush(theme::withAlpha(theme::kRaised, 245));
  p.drawRoundedRect(box, 8, 8);
  // The accent stripe is 3 pixels wide, inset 8 pixels from the top and bottom.
  p.fillRect(QRectF(box.left() + 1, box.top() + 8, 3, box.height() - 16), theme::kAmber);
}

}  // namespace ostinel::ui
