#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ostinel::ui {

// A choice in the COUNT IN and BAR rows: its label in a small rounded box. Selected: amber
// fill and a black label; otherwise no fill, a faint border and a dimmed label.
class SmallModeButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SmallModeButton(const QString& label, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override { return {34, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_ = false;
};

// A metronome mode (OFF, AUDIO, VISUAL) on a dark box. Selected: framed in its colour with
// the label in full colour; otherwise unframed with the label at half opacity.
class ModeButton : public QAbstractButton {
  Q_OBJECT

 public:
  ModeButton(const QString& label, QColor colour, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QColor labelColour() const;
  QSize sizeHint() const override { return {62, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  bool selected_ = false;
};

}  // namespace ostinel::ui
