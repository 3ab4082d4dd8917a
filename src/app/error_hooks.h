#pragma once

#include <QApplication>

namespace ostinel::shell {

// The application object with the framework error hook: an exception that escapes the
// handling of an event is caught here instead of ending the process. Failures while
// building, laying out or painting a view are framework errors: presented on the console,
// then recorded in the crash log. Everything else that escapes an event (timer slots,
// queued calls, resumed coroutines) is an uncaught asynchronous failure: recorded, and the
// program goes on.
class OstinelApplication : public QApplication {
 public:
  OstinelApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's own critical messages about painting count as framework errors too.
void installFrameworkErrorHook();

// Failures escaping detached asynchronous work go to the crash log; the process goes on.
void installPlatformErrorHook();

// The two hooks' actions, exposed so that they can be exercised directly.
void reportFrameworkError(const std::string& error, const std::string& stackTrace);
void reportPlatformError(const std::string& error, const std::string& stackTrace);

}  // namespace ostinel::shell
