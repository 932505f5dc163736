#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform {

// Long-lived records registered once by type and looked up by type for the
// life of the process. Registration happens before the application runs;
// lookups may come from any thread.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> record) {
    std::scoped_lock lock(mutex_);
    records_.insert_or_assign(std::type_index(typeid(T)), std::move(record));
  }

  // The record registered for T, or nullptr when none was.
  template <class T>
  T* try_get() const {
    std::scoped_lock lock(mutex_);
    auto it = records_.find(std::type_index(typeid(T)));
    return it == records_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace platform
