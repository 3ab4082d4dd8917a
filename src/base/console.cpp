/*
 * Prints each line either to a replaceable sink or to stdout with a newline. One mutex guards both
 * paths, so setSink never races a print and lines never mix.
 */
#include "base/console.h"

#include <cstdio>
#include <mutex>

namespace ostinel::console {
namespace {
std::mutex& consoleMutex() {
  static std::mutex m;
  return m;
}
Sink& currentSink() {
  static Sink sink;
  return sink;
}
}  // namespace

void printLine(std::string_view line) {
  std::lock_guard lock(consoleMutex());
  if (const Sink& sink = currentSink()) {
    sink(line);
    return;
  }
  // Flushed at once so each line appears even when stdout is not a terminal.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void setSink(Sink sink) {
  std::lock_guard lock(consoleMutex());
  currentSink() = std::move(sink);
}

}  // namespace ostinel::console
