#include "app/crash_log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/time_format.h"

namespace ostinel::shell {
namespace {

const QString kCrashLogName = QStringLiteral("Ostinel_Crash.log");

// A profile folder's desktop where USERPROFILE names one (its rule, with this platform's
// separators); otherwise the desktop folder the user's session reports, or the home folder
// when there is none, so that a crash on Linux is never lost for want of that variable.
std::string crashLogPath() {
  const QString profile = qEnvironmentVariable("USERPROFILE");
  QString path;
  if (!profile.isEmpty()) {
    path = profile + QStringLiteral("/Desktop/") + kCrashLogName;
  } else {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    path = folder + QLatin1Char('/') + kCrashLogName;
  }
  return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

// --- the fatal-signal path: nothing below may allocate, lock or call stdio ---

char gSignalLogPath[4096];  // empty: no crash log
long gUtcOffsetSeconds = 0;  // local time offset, taken at install

void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void writeText(int fd, const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  writeAll(fd, text, n);
}

void putDigits(char* out, long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm): pure arithmetic.
void civilFromDays(long z, long& year, long& month, long& day) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

void writeSignalTimestamp(int fd) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long local = static_cast<long>(now.tv_sec) + gUtcOffsetSeconds;
  long days = local / 86400, secs = local % 86400;
  if (secs < 0) { secs += 86400; --days; }
  long year = 0, month = 0, day = 0;
  civilFromDays(days, year, month, day);
  const long micros = now.tv_nsec / 1000;
  char text[] = "YYYY-MM-DDTHH:MM:SS.mmmuuu";
  putDigits(text, year, 4);
  putDigits(text + 5, month, 2);
  putDigits(text + 8, day, 2);
  putDigits(text + 11, secs / 3600, 2);
  putDigits(text + 14, (secs / 60) % 60, 2);
  putDigits(text + 17, secs % 60, 2);
  putDigits(text + 20, micros, 6);
  writeAll(fd, text, micros % 1000 != 0 ? 26 : 23);
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "Fatal signal SIGSEGV (segmentation fault)";
    case SIGABRT: return "Fatal signal SIGABRT (abort)";
    case SIGBUS: return "Fatal signal SIGBUS (bus error)";
    case SIGFPE: return "Fatal signal SIGFPE (arithmetic error)";
    case SIGILL: return "Fatal signal SIGILL (illegal instruction)";
    default: return "Fatal signal";
  }
}

void onFatalSignal(int signal) {
  if (gSignalLogPath[0] != '\0') {
    const int fd = ::open(gSignalLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      writeText(fd, "\n--- CRASH AT ");
      writeSignalTimestamp(fd);
      writeText(fd, " ---\n");
      writeText(fd, signalName(signal));
      writeText(fd, "\n");
      void* frames[64];
      const int count = backtrace(frames, 64);
      backtrace_symbols_fd(frames, count, fd);  // one frame a line, each ending in a line feed
      ::close(fd);
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void logCrashToDesktop(std::string_view error, std::string_view stackTrace) {
  try {
    const std::string path = crashLogPath();
    if (path.empty()) return;
    std::string record = "\n--- CRASH AT ";
    record += formatLocalTimestamp(WallClock::now(), 'T');
    record += " ---\n";
    record.append(error);
    record += '\n';
    record.append(stackTrace);
    record += '\n';
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
      std::fwrite(record.data(), 1, record.size(), file);
      std::fclose(file);
    }
  } catch (...) {
    // A crash log must never become a second failure.
  }
}

void installFatalSignalHandlers() {
  const std::string path = crashLogPath();
  if (path.size() < sizeof gSignalLogPath) {
    path.copy(gSignalLogPath, path.size());
    gSignalLogPath[path.size()] = '\0';
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  gUtcOffsetSeconds = local.tm_gmtoff;
  void* warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace ostinel::shell
