#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/time_format.h"

namespace ostinel::log {

// Levels by rank; a record passes when its rank is at least the root level's.
enum class Level : int {
  All = 0,
  Finest = 300,
  Fine = 500,
  Info = 800,
  Warning = 900,
  Severe = 1000,
};

std::string_view levelName(Level level);

struct Record {
  Level level = Level::Info;
  std::string message;
  std::string loggerName;
  WallClock::time_point time;
  std::string error;       // SEVERE records may carry the failure...
  std::string stackTrace;  // ...and where it happened; the console line leaves both out.
};

// "LEVEL: YYYY-MM-DD HH:MM:SS.mmm[uuu]: message"
std::string formatConsoleLine(const Record& record);

// The root of all named logs. Nothing is published until a listener is attached; records
// below the root level are dropped. Thread-safe: workers log too.
using Listener = std::function<void(const Record&)>;
void setRootLevel(Level level);
void setListener(Listener listener);  // one listener; an empty function detaches it
// Attaches the console printer (formatConsoleLine through console::printLine).
void printToConsole();

// A named log; cheap to copy, usually one per service.
class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  void finest(std::string_view message) const { log(Level::Finest, message); }
  void fine(std::string_view message) const { log(Level::Fine, message); }
  void info(std::string_view message) const { log(Level::Info, message); }
  void warning(std::string_view message) const { log(Level::Warning, message); }
  void severe(std::string_view message, std::string_view error = {},
              std::string_view stackTrace = {}) const {
    log(Level::Severe, message, error, stackTrace);
  }
  void log(Level level, std::string_view message, std::string_view error = {},
           std::string_view stackTrace = {}) const;

 private:
  std::string name_;
};

}  // namespace ostinel::log
