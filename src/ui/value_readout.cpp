/*
 * Keeps one QLabel parented to the control's top-level window and creates it lazily in show. show
 * then places the label centred above the anchor and clamps it inside the window. The QPointer
 * goes null if the window deletes the label, so hide, isShown and text treat a missing label as
 * hidden with empty text.
 */
#include "ui/value_readout_p.h"

#include <QLabel>
#include <algorithm>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {
constexpr int kGap = 4;  // between the readout and the point it stands above
}  // namespace

ValueReadout::~ValueReadout() {
  delete label_.data();  // a child of the window, which may outlive the control
}

void ValueReadout::show(const QString& text, QPointF anchor) {
  QWidget* window = control_->window();
  // Also rebuilt when the control has moved to a different window since the label was made.
  if (!label_ || label_->parentWidget() != window) {
    delete label_.data();
    label_ = new QLabel(window);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setAlignment(Qt::AlignCenter);
    QFont font = label_->font();
    font.setPixelSize(11);
    font.setBold(true);
    label_->setFont(font);
    label_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 3px; "
                       "padding: 1px 5px; }")
            .arg(theme::kBezel.name(), theme::kText.name(), theme::kEdge.name()));
  }
  // Resized only when the text changes, so repeated calls with the same value just reposition it.
  if (label_->text() != text) {
    label_->setText(text);
    label_->adjustSize();
  }
  const QPoint point = control_->mapTo(window, anchor.toPoint());
  const int x =
      std::clamp(point.x() - label_->width() / 2, 0, std::max(0, window->width() - label_->width()));
  // The label's bottom stands kGap above the anchor, but never above the window's top edge.
  const int y = std::max(0, point.y() - kGap - label_->height());
  label_->move(x, y);
  label_->raise();
  label_->show();
}

void ValueReadout::hide() {
  if (label_) label_->hide();
}

bool ValueReadout::isShown() const {
  return label_ && !label_->isHidden();
}

QString ValueReadout::text() const {
  return label_ ? label_->text() : QString();
}

}  // namespace ostinel::ui
