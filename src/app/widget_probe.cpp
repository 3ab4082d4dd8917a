#include "app/widget_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace ostinel::shell {
namespace {

QString nameOf(const QWidget* widget) {
  if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
  // Text fields by their object name (the file dialog's "fileNameEdit").
  if (qobject_cast<const QLineEdit*>(widget) && !widget->objectName().isEmpty()) {
    return QLatin1Char('#') + widget->objectName();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text().isEmpty() ? button->toolTip() : button->text();
  }
  return {};
}

// The dialog (a named overlay) or window the widget is in.
QString scopeOf(const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (!w->accessibleName().isEmpty() && !qobject_cast<const QAbstractButton*>(w))
      return w->accessibleName();
    if (w->isWindow()) return w->windowTitle();
  }
  return {};
}

class WidgetProbe : public QObject {
 public:
  explicit WidgetProbe(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(150);  // after the layouts have settled
    connect(&timer_, &QTimer::timeout, this, [] { report(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Windows and dialogs appearing, going, moving or changing size move what is clicked, and
    // a button that appears later (a dialog's "Set" once its answer is in) can be clicked;
    // lesser widgets (a beat light, a message) showing and hiding do not call for a report.
    const auto type = event->type();
    if (watched->isWidgetType() && !timer_.isActive() &&
        (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize)) {
      const auto* widget = static_cast<QWidget*>(watched);
      const bool button = qobject_cast<const QAbstractButton*>(widget) != nullptr;
      if (widget->isWindow() || (!widget->accessibleName().isEmpty() && !button) ||
          (button && type == QEvent::Show)) {
        timer_.start();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void report() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      QList<QWidget*> widgets = window->findChildren<QWidget*>();
      for (QWidget* widget : widgets) {
        const QString name = nameOf(widget);
        if (name.isEmpty() || !widget->isVisible()) continue;
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        std::fprintf(stderr, "widget-probe: %d %d %s/%s\n", centre.x(), centre.y(),
                     scopeOf(widget).toUtf8().constData(), name.toUtf8().constData());
      }
    }
    std::fflush(stderr);
  }

  QTimer timer_;
};

}  // namespace

void installWidgetProbe() {
  if (qEnvironmentVariableIsEmpty("OSTINEL_WIDGET_PROBE")) return;
  qApp->installEventFilter(new WidgetProbe(qApp));
}

}  // namespace ostinel::shell
