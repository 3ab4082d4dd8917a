#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace ostinel::dsp {

// Values made once per key and shared for as long as anyone holds them: the cache keeps only
// weak references, so a value goes with its last holder. A thread asking for a key that
// another is making waits for that value instead of making it again.
template <typename Key, typename Value>
class SharedCache {
 public:
  using Ref = std::shared_ptr<const Value>;

  // The value of `key` if someone holds it; else null.
  Ref find(const Key& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.value.lock();
  }

  // The value of `key`, made by `make` if nobody holds one. A failure of `make` reaches every
  // thread that waited for it, and the next request tries again.
  Ref get(const Key& key, const std::function<Ref()>& make) {
    std::promise<Ref> promise;
    std::shared_future<Ref> pending;
    bool maker = false;
    {
      std::lock_guard lock(mutex_);
      prune();
      Entry& entry = entries_[key];
      if (Ref value = entry.value.lock()) return value;
      if (!entry.pending.valid()) {
        entry.pending = promise.get_future().share();
        maker = true;
      }
      pending = entry.pending;
    }
    if (!maker) return pending.get();
    try {
      Ref value = make();
      {
        std::lock_guard lock(mutex_);
        entries_[key] = Entry{value, {}};
      }
      promise.set_value(value);
      return value;
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
      }
      promise.set_exception(std::current_exception());
      throw;
    }
  }

 private:
  struct Entry {
    std::weak_ptr<const Value> value;
    std::shared_future<Ref> pending;  // valid while the value is being made
  };

  void prune() {
    std::erase_if(entries_, [](const auto& item) {
      return item.second.value.expired() && !item.second.pending.valid();
    });
  }

  std::mutex mutex_;
  std::map<Key, Entry> entries_;
};

}  // namespace ostinel::dsp
