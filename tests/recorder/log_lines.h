/*
 * Splits the console lines a ConsoleCapture collected into level and message, without the time
 * stamp, so tests can compare whole log sequences with == or look for one line with hasLine.
 */
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ostinel::recorder::testing {

// A console line split into its level and its message (the time stamp dropped).
struct LogLine {
  std::string level;
  std::string message;
  bool operator==(const LogLine&) const = default;
  // Lets googletest show a line as "LEVEL: message" in failure output.
  friend void PrintTo(const LogLine& line, std::ostream* out) { *out << line.level << ": " << line.message; }
};

inline std::vector<LogLine> logLines(const ostinel::testing::ConsoleCapture& console) {
  std::vector<LogLine> result;
  for (const std::string& line : console.lines()) {
    const auto levelEnd = line.find(": ");
    // The message starts after the second ": ". For example, "INFO: <stamp>: Recording stopped:
    // /a.wav" gives level "INFO" and message "Recording stopped: /a.wav", and any later ": " stays
    // inside the message.
    const auto timeEnd = levelEnd == std::string::npos ? std::string::npos : line.find(": ", levelEnd + 2);
    // A line with fewer than two separators is skipped.
    if (timeEnd == std::string::npos) continue;
    result.push_back({line.substr(0, levelEnd), line.substr(timeEnd + 2)});
  }
  return result;
}

// Linear search for a line whose level and message both match exactly.
inline bool hasLine(const std::vector<LogLine>& lines, const LogLine& wanted) {
  for (const LogLine& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

}  // namespace ostinel::recorder::testing
