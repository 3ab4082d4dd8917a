#pragma once

// A machine kept busy while a benchmark measures the real-time path: three single-threaded
// xz -9 compressors of random data and two plain copy loops, each a shell pipeline in a
// process group of its own, so that ending the load ends every process of each pipeline
// (the shell, head and xz or cat), and nothing outlives the measurement.
#include <array>
#include <cstdio>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace ostinel::bench {

class BusyLoad {
 public:
  static constexpr std::array<const char*, 5> kCommands = {
      "head -c 3G /dev/urandom | xz -9 -T1 > /dev/null",
      "head -c 3G /dev/urandom | xz -9 -T1 > /dev/null",
      "head -c 3G /dev/urandom | xz -9 -T1 > /dev/null",
      "head -c 3G /dev/urandom | cat > /dev/null",
      "head -c 3G /dev/urandom | cat > /dev/null",
  };
  static constexpr const char* kDescription = "3x xz -9 of random data + 2 copy loops";

  // Starts the load when `on`; off, it is the idle baseline and does nothing.
  explicit BusyLoad(bool on = true) {
    if (!on) return;
    std::fflush(nullptr);  // the children must not flush our buffered output again
    for (const char* command : kCommands) {
      const pid_t pid = fork();
      if (pid == 0) {
        setsid();  // its own process group, led by the shell: ended as a whole below
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0) groups_.push_back(pid);
    }
  }
  ~BusyLoad() { stop(); }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  void stop() {
    for (const pid_t group : groups_) {
      // A child that has not yet made its group is ended alone, before it starts anything.
      if (kill(-group, SIGTERM) != 0) kill(group, SIGTERM);
    }
    for (const pid_t group : groups_) waitpid(group, nullptr, 0);
    groups_.clear();
  }

 private:
  std::vector<pid_t> groups_;
};

}  // namespace ostinel::bench
