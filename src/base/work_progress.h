#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace ostinel {

// The user stopped a long piece of work; whatever it had written is gone.
class WorkCancelled : public std::runtime_error {
 public:
  WorkCancelled() : std::runtime_error("Cancelled") {}
};

// How far one long piece of work (an export, a save, a load) has come, and whether the user
// asked it to stop. The worker writes the progress and polls the request; the screen reads
// the one and makes the other from its own thread. Lock-free, so neither side ever waits.
class WorkProgress {
 public:
  // The share done, 0 .. 1.
  void set(double fraction) { permille_.store(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0)); }
  void set(std::uint64_t done, std::uint64_t total) {
    set(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
  }
  double fraction() const { return permille_.load() / 1000.0; }
  int percent() const { return permille_.load() / 10; }

  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  // For the worker, between two blocks.
  void throwIfCancelled() const {
    if (isCancelled()) throw WorkCancelled();
  }

 private:
  std::atomic<int> permille_{0};
  std::atomic<bool> cancelled_{false};
};

}  // namespace ostinel
