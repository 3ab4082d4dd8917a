/*
 * A track strip's name plate that tells a single click from a double-click and edits the name in
 * an inline line edit. A release starts a single-shot timer for the system's double-click
 * interval, and clicked is emitted only when it runs out; a double-click stops that timer through
 * startEditing and marks its closing release to be ignored. The editor reports Enter, Escape or
 * losing focus through a callback to finishEditing, which removes it, hands the keyboard back to
 * the widget that had it and emits renamed for a committed, changed name.
 */
#include "ui/name_box_p.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <functional>
#include <utility>

#include "ui/theme_p.h"

namespace ostinel::ui {
namespace {

// The name's editor keeps Enter and Escape to itself: past it they would reach the window's
// shortcuts (Escape asks to reset everything).
class NameEditor : public QLineEdit {
 public:
  NameEditor(QWidget* parent, std::function<void(bool)> finish)
      : QLineEdit(parent), finish_(std::move(finish)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: finish_(true); return;
      case Qt::Key_Escape: finish_(false); return;
      // Keys the line edit leaves unaccepted are accepted afterwards, so none of them propagate to
      // the parent widgets and the window.
      default: QLineEdit::keyPressEvent(event); event->accept();  // no key reaches the shortcuts
    }
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    finish_(true);  // clicking elsewhere keeps what was typed
  }

 private:
  std::function<void(bool)> finish_;
};

}  // namespace

NameBox::NameBox(QWidget* parent) : QWidget(parent), clickTimer_(new QTimer(this)) {
  setFixedHeight(28);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  clickTimer_->setSingleShot(true);
  connect(clickTimer_, &QTimer::timeout, this, &NameBox::clicked);
}

QLineEdit* NameBox::editor() const {
  return editor_;
}

void NameBox::startEditing() {
  if (editor_) return;
  clickTimer_->stop();
  // Held in a QPointer, so a widget deleted while the name is edited is simply skipped when the
  // focus is handed back.
  focusBefore_ = QApplication::focusWidget();
  editor_ = new NameEditor(this, [this](bool commit) { finishEditing(commit); });
  QPalette palette = editor_->palette();
  palette.setColor(QPalette::Base, theme::kBezel);
  palette.setColor(QPalette::Text, theme::kAmber);
  palette.setColor(QPalette::Highlight, theme::kAmber);
  palette.setColor(QPalette::HighlightedText, theme::kBezel);
  editor_->setPalette(palette);
  editor_->setFrame(false);
  editor_->setAlignment(Qt::AlignCenter);
  editor_->setAccessibleName(accessibleName() + QStringLiteral(" editor"));
  editor_->setText(name_);
  editor_->selectAll();
  editor_->setGeometry(rect().adjusted(2, 2, -2, -2));
  editor_->show();
  editor_->setFocus(Qt::MouseFocusReason);
}

void NameBox::finishEditing(bool commit) {
  if (!editor_) return;
  // Clearing editor_ first makes the second call that hide() sets off, through the editor losing
  // focus, return at once.
  QLineEdit* editor = std::exchange(editor_, nullptr);
  const QString text = editor->text();
  editor->hide();
  // Deleted later rather than now because this runs from inside the editor's own key or focus
  // handler.
  editor->deleteLater();
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  // Escape, or a commit with the name unchanged, emits nothing.
  if (commit && text != name_) emit renamed(text);
}

void NameBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  doubleClicked_ = true;
  startEditing();
}

void NameBox::setTrack(const QString& name, bool hasAudio) {
  // Unchanged values skip the tooltip and the repaint.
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
  // While decoding, a load of 42 shows "Decoding 42%" in place of the name.
  return loadPercent_ ? QStringLiteral("Decoding %1%").arg(*loadPercent_) : name_;
}

void NameBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The release that ends a double-click clears the flag and starts no timer, as does any release
  // while the editor is open.
  if (std::exchange(doubleClicked_, false) || editor_) return;
  clickTimer_->start(QApplication::doubleClickInterval());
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
    // The name starts 3 px to the right of the 12 px note.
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
    // The bar's width scales with the percentage: the default 98 px plate, inset to 97, at 50%
    // gives (97 - 6) * 0.5 = 45.5 px.
    const QRectF bar(box.left() + 3, box.bottom() - 3, (box.width() - 6) * *loadPercent_ / 100.0, 2);
    p.fillRect(bar, theme::kAmber);
  }
}

}  // namespace ostinel::ui
