/*
 * Keeps the single process-wide log root, its level and listener, behind a mutex. Logger calls
 * become Record values handed to that listener.
 */
#include "base/log.h"

#include <mutex>

#include "base/console.h"

namespace ostinel::log {
namespace {

struct Root {
  std::mutex mutex;
  Level level = Level::Info;
  Listener listener;
};

Root& root() {
  static Root instance;
  return instance;
}

}  // namespace

std::string_view levelName(Level level) {
  switch (level) {
    case Level::All: return "ALL";
    case Level::Finest: return "FINEST";
    case Level::Fine: return "FINE";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Severe: return "SEVERE";
  }
  // Reached only for a value outside the enumerators, such as one cast from an int.
  return "LEVEL";
}

std::string formatConsoleLine(const Record& record) {
  std::string line(levelName(record.level));
  line += ": ";
  // A space separator gives the console form; error and stackTrace never reach this line.
  line += formatLocalTimestamp(record.time, ' ');
  line += ": ";
  line += record.message;
  return line;
}

void setRootLevel(Level level) {
  std::lock_guard lock(root().mutex);
  root().level = level;
}

void setListener(Listener listener) {
  std::lock_guard lock(root().mutex);
  root().listener = std::move(listener);
}

void printToConsole() {
  setListener([](const Record& record) { console::printLine(formatConsoleLine(record)); });
}

void Logger::log(Level level, std::string_view message, std::string_view error,
                 std::string_view stackTrace) const {
  Listener listener;
  {
    std::lock_guard lock(root().mutex);
    // Ranks compare as ints: with the root at Info (800), a warning (900) passes and a fine record
    // (500) is dropped.
    if (!root().listener || static_cast<int>(level) < static_cast<int>(root().level)) return;
    // The listener is copied and called after the lock is released. So a listener that logs or
    // calls setListener does not deadlock, and a slow one does not hold up other threads' level
    // checks.
    listener = root().listener;
  }
  listener(Record{level, std::string(message), name_, WallClock::now(), std::string(error),
                  std::string(stackTrace)});
}

}  // namespace ostinel::log
