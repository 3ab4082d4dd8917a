#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>

class QLabel;

namespace ostinel::ui {

// The transient message at the bottom of the window. A new message replaces the one shown.
class Toast : public QWidget {
  Q_OBJECT

 public:
  explicit Toast(QWidget* host);

  void showMessage(const QString& text, std::chrono::milliseconds duration);
  QString text() const;
  std::chrono::milliseconds duration() const { return duration_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QLabel* label_;
  QTimer timer_;
  std::chrono::milliseconds duration_{0};
};

}  // namespace ostinel::ui
