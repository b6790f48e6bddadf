// The objects behind the dispatch interface.
#ifndef COMPAT_INTERNAL_DISPATCH_H_
#define COMPAT_INTERNAL_DISPATCH_H_

#include <dispatch/dispatch.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "compat/internal/ipc.h"
#include "compat/internal/mutex.h"

namespace compat::internal {

// Ends the process for a misuse of the interface, as libdispatch does.
[[noreturn]] void DispatchCrash(const char* what);

// The reference count and context every dispatch object has.
class DispatchObject {
 public:
  virtual ~DispatchObject() = default;

  void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  void set_context(void* context) {
    context_.store(context, std::memory_order_relaxed);
  }
  void* context() const { return context_.load(std::memory_order_relaxed); }

  virtual void Suspend();
  virtual void Resume();

 private:
  std::atomic<int> refs_{1};
  std::atomic<void*> context_{nullptr};
};

DispatchObject* AsObject(dispatch_object_t object);

// A steady-clock deadline for a dispatch time; none for
// DISPATCH_TIME_FOREVER.
std::optional<CondVar::Clock::time_point> DispatchDeadline(
    dispatch_time_t when);

class Queue final : public dispatch_queue_s, public DispatchObject {
 public:
  Queue(const char* label, bool concurrent)
      : label_(label ? label : ""), concurrent_(concurrent) {}

  void Async(void* context, dispatch_function_t work);
  void Sync(void* context, dispatch_function_t work);
  void Suspend() override;
  void Resume() override;

 private:
  struct SyncWaiter;
  struct Item {
    void* context;
    dispatch_function_t work;
    SyncWaiter* waiter;  // A dispatch_sync caller waiting for its turn.
  };

  // Runs on a pool thread until the queue is empty, suspended, or handed
  // to a dispatch_sync caller.
  static void Drain(void* queue);
  void StartDrainLocked() COMPAT_REQUIRES(mutex_);
  // Called by the owner of the queue when it is done with it.
  void FinishTurn();

  const std::string label_;
  const bool concurrent_;
  Mutex mutex_;
  std::deque<Item> items_ COMPAT_GUARDED_BY(mutex_);
  // Someone (a drain or a dispatch_sync caller) owns the serial queue.
  bool owned_ COMPAT_GUARDED_BY(mutex_) = false;
  int suspend_count_ COMPAT_GUARDED_BY(mutex_) = 0;
};

Queue* AsQueue(dispatch_queue_t queue);

// Runs functions on the layer's worker threads: about one running function
// per processor, more while running functions sleep in the kernel.
void SubmitToPool(void* context, dispatch_function_t work);

// While set, no new worker thread is created (as when the system has none
// to give); functions wait until creation works again.
void SetThreadCreationFailsForTesting(bool fails);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_DISPATCH_H_
