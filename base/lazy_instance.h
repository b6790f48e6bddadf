// LazyInstance<T>: a process-wide T created on first use, race-free, with no
// static constructor, and never destroyed.
//
// Declare it at namespace scope (its constructor is constexpr, so it is
// constant-initialized) and reach the object through Get():
//
//   LazyInstance<ThreadIdNameManager> g_name_manager;
//   ThreadIdNameManager& manager = g_name_manager.Get();
//
// The object lives in a static buffer beside the state word; the first
// caller constructs it there and later callers pay one acquiring load.
#ifndef BASE_LAZY_INSTANCE_H_
#define BASE_LAZY_INSTANCE_H_

#include <atomic>
#include <cstdint>
#include <new>

#include "base/lazy_instance_helpers.h"

namespace base {

template <typename Type>
class LazyInstance {
 public:
  constexpr LazyInstance() = default;
  LazyInstance(const LazyInstance&) = delete;
  LazyInstance& operator=(const LazyInstance&) = delete;

  Type& Get() { return *Pointer(); }
  Type* operator->() { return Pointer(); }

  Type* Pointer() {
    return subtle::GetOrCreateLazyPointer<Type>(&state_, &Create, buffer_,
                                                nullptr, nullptr);
  }

  // Whether the object exists yet; it may be appearing at this moment.
  bool IsCreated() const {
    uintptr_t value = state_.load(std::memory_order_acquire);
    return value != 0 && value != internal::kLazyInstanceStateCreating;
  }

 private:
  static Type* Create(void* buffer) { return new (buffer) Type(); }

  std::atomic<uintptr_t> state_{0};
  // Zeroed, so that the whole instance is constant-initialized.
  alignas(Type) unsigned char buffer_[sizeof(Type)] = {};
};

}  // namespace base

#endif  // BASE_LAZY_INSTANCE_H_
