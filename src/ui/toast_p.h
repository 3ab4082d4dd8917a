#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>

class QLabel;

namespace ostinel::ui {

// How a message looks: the usual light text on the dark box, a warning in black on amber,
// or an alarm in bold white on red.
enum class ToastStyle { plain, warning, alarm };

// The transient message at the bottom of the window. A new message replaces the one shown.
class Toast : public QWidget {
  Q_OBJECT

 public:
  explicit Toast(QWidget* host);

  void showMessage(const QString& text, std::chrono::milliseconds duration,
                   ToastStyle style = ToastStyle::plain);
  QString text() const;
  std::chrono::milliseconds duration() const { return duration_; }
  ToastStyle style() const { return style_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QLabel* label_;
  QTimer timer_;
  std::chrono::milliseconds duration_{0};
  ToastStyle style_ = ToastStyle::plain;
};

}  // namespace ostinel::ui
