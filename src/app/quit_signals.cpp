#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

namespace ostinel::shell {
namespace {

int gPipe[2] = {-1, -1};  // [0] read on the event loop, [1] written by the handler

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

void restoreDefaults() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : kQuitSignals) sigaction(signal, &action, nullptr);
}

void onQuitSignal(int signal) {
  const int savedErrno = errno;
  // Only the first asks: should the clean exit hang, a second Ctrl+C or SIGTERM still ends it.
  restoreDefaults();
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);  // non-blocking: never waits
  errno = savedErrno;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // signals keep their default effect
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignals::onSignal);
  for (const int signal : kQuitSignals) {
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

QuitOnSignals::~QuitOnSignals() {
  if (notifier_ == nullptr) return;
  restoreDefaults();
  delete notifier_;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void QuitOnSignals::onSignal() {
  char bytes[16];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
  if (!quit_) return;
  const std::function<void()> quit = std::exchange(quit_, {});  // once, however many arrived
  quit();
}

}  // namespace ostinel::shell
