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
  // The share done, 0 .. 1 (of the current pass, when the work goes in several).
  void set(double fraction) {
    const double whole = (pass_.load() + std::clamp(fraction, 0.0, 1.0)) / passes_.load();
    permille_.store(static_cast<int>(whole * 1000.0));
  }
  // Work that goes over its material several times (an export that measures the mix before
  // it writes it): the bar is shared among `count` passes of equal length, and set() from
  // now on fills the pass `index` (0 ..).
  void beginPass(int index, int count) {
    passes_.store(std::max(count, 1));
    pass_.store(std::clamp(index, 0, passes_.load() - 1));
    set(0.0);
  }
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
  std::atomic<int> pass_{0};
  std::atomic<int> passes_{1};
  std::atomic<bool> cancelled_{false};
};

}  // namespace ostinel
