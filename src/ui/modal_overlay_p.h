#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ostinel::ui {

// A modal dialog inside the main window: a dimmed barrier over the whole screen with a
// panel in its centre. While it is open it takes every key press, so none of the screen's
// shortcuts act; a click on the barrier (outside the panel) or Escape closes it like its
// cancel button, unless it is not dismissible (the progress indicator). Its buttons take no
// focus, so keys act only through a default button and an Escape button.
class ModalOverlay : public QWidget {
  Q_OBJECT

 public:
  ModalOverlay(QWidget* host, bool dismissible);

  QFrame* panel() const { return panel_; }
  QVBoxLayout* content() const { return content_; }
  // The panel's title, for finding a dialog by it (also its accessible name).
  QString title() const { return title_; }
  void setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
  }
  void setSquareCorners(bool square);
  void setBorderColour(const QColor& colour);
  // Whether a soft shadow lies around the panel (the default).
  void setShadow(bool shadow);
  // The button that Enter, Return and Space press (a dialog whose one button is "OK").
  void setDefaultButton(QAbstractButton* button) { defaultButton_ = button; }
  // The button that Escape presses, dismissible or not (the progress bar's "Cancel").
  void setEscapeButton(QAbstractButton* button) { escapeButton_ = button; }

  // Shows the overlay over its host and gives it the keyboard.
  void open();
  bool isClosed() const { return closed_; }

 public slots:
  // Closes the dialog; emits closed() once, then deletes the overlay.
  void finish();

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab moves among the dialog's own controls, never to the screen below.
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFrame* panel_;
  QVBoxLayout* content_;
  QString title_;
  bool square_ = false;
  QColor border_;
  bool shadow_ = true;
  QPointer<QAbstractButton> defaultButton_;
  QPointer<QAbstractButton> escapeButton_;
  bool dismissible_;
  bool closed_ = false;
};

}  // namespace ostinel::ui
