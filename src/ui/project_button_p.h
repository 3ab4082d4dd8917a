#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ostinel::ui {

// A top-bar button: its label in its colour inside an outlined box of the same colour.
// A click anywhere on the box counts; it has no disabled look.
class ProjectButton : public QAbstractButton {
  Q_OBJECT

 public:
  ProjectButton(const QString& label, QColor colour, QWidget* parent = nullptr);

  QColor colour() const { return colour_; }
  QSize sizeHint() const override;
  // A slimmer box and closer letters, for a narrow window.
  void setCompact(bool compact);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor colour_;
  bool hovered_ = false;
  bool compact_ = false;
};

}  // namespace ostinel::ui
