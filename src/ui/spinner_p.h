#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ostinel::ui {

// A turning arc in amber, advanced by its own timer while it is shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(int size = 56, qreal thickness = 4.0, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal thickness_;
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace ostinel::ui
