#pragma once

// Holds the audio thread up for a while, as a busy machine does: the device plays what it
// holds, then runs dry, and the output resumes later than its frames were meant to be heard.
// Only the thread that feeds the device sleeps (in a signal handler), so the input goes on.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace ostinel::testing {

class AudioStalls {
 public:
  AudioStalls() {
    struct sigaction action {};
    action.sa_handler = &AudioStalls::onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, &previous_);
  }
  ~AudioStalls() { sigaction(SIGUSR2, &previous_, nullptr); }
  AudioStalls(const AudioStalls&) = delete;
  AudioStalls& operator=(const AudioStalls&) = delete;

  // False when the audio thread was not found.
  bool hold(std::chrono::milliseconds time) {
    const pid_t thread = audioThread();
    if (thread <= 0) return false;
    stallNs().store(std::chrono::nanoseconds(time).count());
    return syscall(SYS_tgkill, getpid(), thread, SIGUSR2) == 0;
  }

 private:
  static std::atomic<long long>& stallNs() {
    static std::atomic<long long> ns{0};
    return ns;
  }
  static void onSignal(int) {
    const long long ns = stallNs().load();
    timespec time{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (nanosleep(&time, &time) != 0) {
    }
  }
  static pid_t audioThread() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    pid_t found = -1;
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
      if (FILE* comm = std::fopen(path.c_str(), "r")) {
        char name[32] = {};
        if (std::fgets(name, sizeof name, comm) != nullptr && std::strncmp(name, "ostinel-audio", 13) == 0)
          found = static_cast<pid_t>(std::atoi(entry->d_name));
        std::fclose(comm);
      }
    }
    closedir(tasks);
    return found;
  }
  struct sigaction previous_ {};
};

}  // namespace ostinel::testing
