// TrackedRef and TrackedRefFactory: counted references to an object that
// is never reference-counted itself, whose destruction waits until every
// reference is gone. The pool's task tracker and thread groups are reached
// from workers through such references, so that freeing them in a test
// never leaves a worker with a dangling pointer.
//
//   class Tracker {
//     TrackedRef<Tracker> GetTrackedRef() {
//       return tracked_ref_factory_.GetTrackedRef();
//     }
//     // Last member: destroyed first, waiting for the references.
//     TrackedRefFactory<Tracker> tracked_ref_factory_{this};
//   };
//
// A factory whose references are all gone is destroyed at once.
#ifndef BASE_TASK_THREAD_POOL_TRACKED_REF_H_
#define BASE_TASK_THREAD_POOL_TRACKED_REF_H_

#include <atomic>
#include <memory>
#include <optional>

#include "base/check.h"
#include "base/synchronization/waitable_event.h"

namespace base {
namespace internal {

template <class T>
class TrackedRefFactory;

template <class T>
class TrackedRef {
 public:
  TrackedRef(TrackedRef&& other) noexcept
      : type_(other.type_), factory_(other.factory_) {
    other.factory_ = nullptr;
  }
  TrackedRef(const TrackedRef& other)
      : type_(other.type_), factory_(other.factory_) {
    factory_->live_tracked_refs_.fetch_add(1, std::memory_order_relaxed);
  }
  TrackedRef& operator=(TrackedRef&&) = delete;
  TrackedRef& operator=(const TrackedRef&) = delete;

  ~TrackedRef() {
    // acq_rel: the last release sees the event the factory made before it
    // dropped its own reference, and the factory's owner sees everything
    // done through this reference.
    if (factory_ && factory_->live_tracked_refs_.fetch_sub(
                        1, std::memory_order_acq_rel) == 1) {
      factory_->ready_to_destroy_->Signal();
    }
  }

  T& operator*() const { return *type_; }
  T* operator->() const { return type_; }
  T* get() const { return type_; }
  explicit operator bool() const { return factory_ != nullptr; }

 private:
  friend class TrackedRefFactory<T>;

  TrackedRef(T* type, TrackedRefFactory<T>* factory)
      : type_(type), factory_(factory) {
    factory_->live_tracked_refs_.fetch_add(1, std::memory_order_relaxed);
  }

  T* type_;
  // Null once moved from.
  TrackedRefFactory<T>* factory_;
};

template <class T>
class TrackedRefFactory {
 public:
  explicit TrackedRefFactory(T* ptr)
      : ptr_(ptr), self_ref_(new TrackedRef<T>(ptr_, this)) {
    CHECK(ptr_);
  }
  TrackedRefFactory(const TrackedRefFactory&) = delete;
  TrackedRefFactory& operator=(const TrackedRefFactory&) = delete;

  // Waits until every reference handed out has been destroyed.
  ~TrackedRefFactory() {
    ready_to_destroy_.emplace();
    // The own reference kept the count above zero until now; dropping it
    // signals the event at once when nothing else is outstanding.
    self_ref_.reset();
    ready_to_destroy_->Wait();
  }

  TrackedRef<T> GetTrackedRef() { return TrackedRef<T>(ptr_, this); }

 private:
  friend class TrackedRef<T>;

  T* const ptr_;
  std::atomic<int32_t> live_tracked_refs_{0};
  // Made when destruction begins; signalled by the last release.
  std::optional<WaitableEvent> ready_to_destroy_;
  std::unique_ptr<TrackedRef<T>> self_ref_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TRACKED_REF_H_
