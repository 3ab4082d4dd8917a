#pragma once

#include <QAbstractButton>

namespace ostinel::ui {

// A round icon button of the top bar, its symbol drawn with QPainter so it stays sharp at
// any pixel ratio. The tooltip names it. A disabled one draws its symbol faint.
class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Symbol { settings, help, about, reset, quit, undo, redo };

  IconButton(Symbol symbol, const QString& tooltip, QWidget* parent = nullptr);

  Symbol symbol() const { return symbol_; }
  QSize sizeHint() const override { return compact_ ? QSize(32, 32) : QSize(40, 40); }
  // A smaller round face around the same symbol, for a narrow window.
  void setCompact(bool compact);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Symbol symbol_;
  bool hovered_ = false;
  bool compact_ = false;
};

}  // namespace ostinel::ui
