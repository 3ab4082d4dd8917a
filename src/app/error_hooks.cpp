/*
 * Catches exceptions that escape Qt's event delivery and critical Qt messages about painting, and
 * appends each to the desktop crash log. notify sorts an escaped exception by receiver and event
 * type: view work goes to reportFrameworkError, which also prints to stderr, and all else goes to
 * reportPlatformError, which only logs. The two install functions hook Qt's message handler and
 * the async layer's uncaught-error handler into the same reports.
 */
#include "app/error_hooks.h"

#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <string>

#include "app/crash_log.h"
#include "base/async.h"

namespace ostinel::shell {
namespace {

// True only for widgets receiving paint, resize, layout, show, polish or update events; this picks
// the framework report over the platform one.
bool isViewEvent(QObject* receiver, QEvent* event) {
  if (!receiver->isWidgetType()) return false;
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
      return true;
    default:
      return false;
  }
}

// The error last printed in full; an exception with identical text gets a one-line note instead of
// another dump.
std::string lastPresented;

QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Chains to the handler in place before installation, so earlier output is kept.
  if (previousHandler != nullptr) previousHandler(type, context, message);
  const bool critical = type == QtCriticalMsg || type == QtFatalMsg;
  const bool aboutPainting = message.contains(QLatin1String("paint"), Qt::CaseInsensitive);
  // Only critical or fatal messages mentioning "paint" in any letter case are logged, with no
  // stack trace.
  if (critical && aboutPainting) logCrashToDesktop(message.toStdString(), "");
}

}  // namespace

OstinelApplication::OstinelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OstinelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const std::string error = async::describe(std::current_exception());
    const std::string stack = async::currentStackTrace();
    if (isViewEvent(receiver, event)) {
      reportFrameworkError(error, stack);
    } else {
      reportPlatformError(error, stack);
    }
    // The event counts as not handled, and the event loop carries on.
    return false;
  }
}

void reportFrameworkError(const std::string& error, const std::string& stackTrace) {
  // The console gets the full dump the first time; a repeat of the same error gets one line.
  if (error != lastPresented) {
    std::fprintf(stderr,
                 "==== Exception caught while building or painting a view ====\n%s\n%s\n"
                 "=============================================================\n",
                 error.c_str(), stackTrace.c_str());
    lastPresented = error;
  } else {
    std::fprintf(stderr, "Another exception was thrown: %s\n", error.c_str());
  }
  logCrashToDesktop(error, stackTrace);
}

void reportPlatformError(const std::string& error, const std::string& stackTrace) {
  logCrashToDesktop(error, stackTrace);
}

void installFrameworkErrorHook() {
  previousHandler = qInstallMessageHandler(messageHandler);
}

void installPlatformErrorHook() {
  async::setUncaughtErrorHandler(reportPlatformError);
}

}  // namespace ostinel::shell
