#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <optional>
#include <utility>

namespace ostinel::audio {

// A bounded queue from one producer thread to one consumer thread that never locks, waits
// or allocates: what the audio thread needs to talk to the control side. The items live in
// the queue's own array; pushing moves an item in, popping moves it out, so an item that
// holds a reference (a sound) is never copied or dropped by the queue.
template <typename T, std::size_t Capacity>
class SpscQueue {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

 public:
  // Producer only. False (and `item` untouched) when the queue is full.
  bool push(T& item) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    items_[tail & (Capacity - 1)] = std::move(item);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer only.
  std::optional<T> pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<T> item(std::move(items_[head & (Capacity - 1)]));
    items_[head & (Capacity - 1)] = T{};
    head_.store(head + 1, std::memory_order_release);
    return item;
  }

  // Either side; only a hint while the other side works.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<T, Capacity> items_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace ostinel::audio
