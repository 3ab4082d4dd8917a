/*
 * When its environment variable is set, watches the home screen for its first paint event. It then
 * schedules a report of the steady-clock time and resident memory on standard error, and ends the
 * event loop with code 0.
 */
#include "app/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace ostinel::shell {
namespace {

long residentKib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // Takes the first number after the "VmRSS:" label, so "VmRSS:   51234 kB" gives 51234. Returns
    // -1 when the file cannot be read or has no such line.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

class FirstFrameProbe : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      // After the paint has gone out, not while it is still being drawn.
      QTimer::singleShot(0, this, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "startup-probe: first-frame-ns=%lld rss-kib=%ld\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                     residentKib());
        QCoreApplication::exit(0);
      });
    }
    // The event is never consumed, so the screen still paints normally.
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

}  // namespace

void installStartupProbe(QWidget* screen) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_STARTUP_PROBE")) return;
  screen->installEventFilter(new FirstFrameProbe(screen));
}

}  // namespace ostinel::shell
