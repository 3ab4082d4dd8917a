// A process that records a take and can be killed in the middle of it, so the tests can see
// what a crash leaves on disk. Usage:
//   take_helper run <path>           start a take and run until killed
//   take_helper limit <bytes> <path> with the file size limited, record 1.5 s and stop
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include "base/async.h"
#include "base/console.h"
#include "base/log.h"
#include "recorder/recorder_service.h"

namespace {

using namespace ostinel;

QCoro::Task<> record(QStringList args) {
  auto& service = recorder::RecorderService::instance();
  const QString path = args.last();
  const bool started = co_await service.start(path, std::nullopt);
  if (!started) QCoreApplication::exit(2);
  if (args[1] == "run") co_return;
  co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
  const auto stopped = co_await service.stop();
  QCoreApplication::exit(stopped == path ? 0 : 3);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 64;
  if (args[1] == "limit") {
    // The file size limit stands in for a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = std::strtoull(args[2].toUtf8().constData(), nullptr, 10);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  async::detach(record(args));
  return app.exec();
}
