// The race-free protocol behind process-wide objects created on first use:
// whichever thread arrives first creates the object, the others wait for it,
// and no lock or static constructor is involved.
//
// An instance is a state word, 0 at start, beside storage for the object.
// The word reads 1 while one thread creates the object and then holds its
// address. Most code uses GetOrCreateLazyPointer (or LazyInstance, in
// base/lazy_instance.h) rather than the two steps:
//
//   std::atomic<uintptr_t> g_manager_state;
//   Manager* manager = subtle::GetOrCreateLazyPointer<Manager>(
//       &g_manager_state, [](void*) { return new Manager(); }, nullptr,
//       nullptr, nullptr);
//
// Objects created this way are normally never destroyed.
#ifndef BASE_LAZY_INSTANCE_HELPERS_H_
#define BASE_LAZY_INSTANCE_HELPERS_H_

#include <atomic>
#include <cstdint>

namespace base {
namespace internal {

// The state word's value while the instance is being created.
constexpr uintptr_t kLazyInstanceStateCreating = 1;

// True when the caller won the right to create the instance and must call
// CompleteLazyInstance. False when another thread created it; by then it is
// finished (this waits for the creator, yielding at first, then sleeping in
// 1 ms steps).
bool NeedsLazyInstance(std::atomic<uintptr_t>* state);

// Publishes the created instance: a releasing store of its address, so that
// every thread that then reads the word sees the object's contents. With a
// non-null instance and destructor, the destructor is registered with the
// AtExitManager to run with `destructor_arg`.
void CompleteLazyInstance(std::atomic<uintptr_t>* state,
                          uintptr_t new_instance,
                          void (*destructor)(void*),
                          void* destructor_arg);

}  // namespace internal

namespace subtle {

// The object whose address `state` holds, created by `creator_func` on the
// first call. After creation one acquiring load is all it costs.
template <typename Type>
Type* GetOrCreateLazyPointer(std::atomic<uintptr_t>* state,
                             Type* (*creator_func)(void*),
                             void* creator_arg,
                             void (*destructor)(void*),
                             void* destructor_arg) {
  uintptr_t value = state->load(std::memory_order_acquire);
  if (value == 0 || value == internal::kLazyInstanceStateCreating) {
    if (internal::NeedsLazyInstance(state)) {
      value = reinterpret_cast<uintptr_t>(creator_func(creator_arg));
      internal::CompleteLazyInstance(state, value, destructor, destructor_arg);
    } else {
      value = state->load(std::memory_order_acquire);
    }
  }
  return reinterpret_cast<Type*>(value);
}

}  // namespace subtle
}  // namespace base

#endif  // BASE_LAZY_INSTANCE_HELPERS_H_
