// ThreadLocalPointer<T>: a typed pointer kept in one ThreadLocalStorage
// slot. The foundation's per-thread variables are such pointers, created on
// first use and never destroyed:
//
//   ThreadLocalPointer<Observer>& ObserverForThread() {
//     static auto* const pointer = new ThreadLocalPointer<Observer>();
//     return *pointer;
//   }
#ifndef BASE_THREADING_THREAD_LOCAL_H_
#define BASE_THREADING_THREAD_LOCAL_H_

#include "base/threading/thread_local_storage.h"

namespace base {

template <typename T>
class ThreadLocalPointer {
 public:
  ThreadLocalPointer() = default;
  ThreadLocalPointer(const ThreadLocalPointer&) = delete;
  ThreadLocalPointer& operator=(const ThreadLocalPointer&) = delete;
  ~ThreadLocalPointer() = default;

  T* Get() const { return static_cast<T*>(slot_.Get()); }
  void Set(T* pointer) {
    slot_.Set(const_cast<void*>(static_cast<const void*>(pointer)));
  }

 private:
  ThreadLocalStorage::Slot slot_;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_LOCAL_H_
