// Dispatch objects, time, semaphores and groups.

#include <stdio.h>
#include <stdlib.h>

#include <mach/mach_time.h>

#include "compat/internal/dispatch.h"

namespace compat::internal {

// Does not return, so the casting helpers can hand back their pointer without a further check by
// the caller.
void DispatchCrash(const char* what) {
  fprintf(stderr, "dispatch: %s\n", what);
  abort();
}

void DispatchObject::Release() {
  // fetch_sub yields the count before the decrement: 1 means this was the last reference, 0 or
  // less that none was left. The acquire-release order makes other threads' earlier writes to the
  // object visible before it is deleted.
  int before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if (before <= 0)
    DispatchCrash("over-release of an object");
  if (before == 1)
    delete this;
}

void DispatchObject::Suspend() {
  DispatchCrash("suspend of an object that is neither a queue nor a source");
}

void DispatchObject::Resume() {
  DispatchCrash("resume of an object that is neither a queue nor a source");
}

DispatchObject* AsObject(dispatch_object_t object) {
  // The handle type and DispatchObject are separate bases of one object, so the cast has to go
  // through its dynamic type. A null handle gives a null result and ends in the crash too.
  auto* result = dynamic_cast<DispatchObject*>(object);
  if (!result)
    DispatchCrash("not a dispatch object");
  return result;
}

// Converts a dispatch time to the clock that the condition variables wait on. No value means wait
// without limit. A time that has passed, DISPATCH_TIME_NOW included, leaves 0 nanoseconds, which
// turns the wait into a poll.
std::optional<CondVar::Clock::time_point> DispatchDeadline(
    dispatch_time_t when) {
  if (when == DISPATCH_TIME_FOREVER)
    return std::nullopt;
  uint64_t now = mach_absolute_time();
  auto left = std::chrono::nanoseconds(
      when > now ? static_cast<int64_t>(when - now) : 0);
  return CondVar::Clock::now() + left;
}

namespace {

class Semaphore final : public dispatch_semaphore_s, public DispatchObject {
 public:
  explicit Semaphore(intptr_t value) : value_(value) {}

  intptr_t Wait(dispatch_time_t timeout) {
    // Fixed before the lock is taken, so time spent getting the mutex counts against the timeout.
    auto deadline = DispatchDeadline(timeout);
    MutexLock lock(mutex_);
    ++waiters_;
    // Checked again after each wakeup, since another thread may have taken the count first. The
    // count is tested before the deadline, so an available unit is taken even when the time is up.
    while (value_ <= 0) {
      if (deadline && CondVar::Clock::now() >= *deadline) {
        --waiters_;
        return 1;
      }
      if (deadline)
        cv_.WaitUntil(mutex_, *deadline);
      else
        cv_.Wait(mutex_);
    }
    --waiters_;
    --value_;
    return 0;
  }

  intptr_t Signal() {
    MutexLock lock(mutex_);
    ++value_;
    cv_.Signal();
    // Nonzero when some thread is inside Wait. That includes one that was signalled earlier but
    // has not yet got the mutex back.
    return waiters_ > 0 ? 1 : 0;
  }

 private:
  Mutex mutex_;
  CondVar cv_;
  intptr_t value_ COMPAT_GUARDED_BY(mutex_);
  int waiters_ COMPAT_GUARDED_BY(mutex_) = 0;
};

class Group final : public dispatch_group_s, public DispatchObject {
 public:
  void Enter() {
    MutexLock lock(mutex_);
    ++outstanding_;
  }
  void Leave() {
    MutexLock lock(mutex_);
    // Reaching zero frees all waiters at once, hence a broadcast, whereas one semaphore signal
    // serves a single waiter.
    if (--outstanding_ == 0)
      cv_.Broadcast();
  }
  intptr_t Wait(dispatch_time_t timeout) {
    auto deadline = DispatchDeadline(timeout);
    MutexLock lock(mutex_);
    while (outstanding_ > 0) {
      if (deadline && CondVar::Clock::now() >= *deadline)
        return 1;
      if (deadline)
        cv_.WaitUntil(mutex_, *deadline);
      else
        cv_.Wait(mutex_);
    }
    return 0;
  }

 private:
  Mutex mutex_;
  CondVar cv_;
  int outstanding_ COMPAT_GUARDED_BY(mutex_) = 0;
};

struct GroupWork {
  Group* group;
  void* context;
  dispatch_function_t work;

  static void Run(void* self) {
    std::unique_ptr<GroupWork> item(static_cast<GroupWork*>(self));
    item->work(item->context);
    // Leave comes before Release because it uses the group's mutex, and this reference may be the
    // last one keeping the group alive.
    item->group->Leave();
    item->group->Release();
  }
};

Semaphore* AsSemaphore(dispatch_semaphore_t semaphore) {
  auto* result = dynamic_cast<Semaphore*>(semaphore);
  if (!result)
    DispatchCrash("not a semaphore");
  return result;
}

Group* AsGroup(dispatch_group_t group) {
  auto* result = dynamic_cast<Group*>(group);
  if (!result)
    DispatchCrash("not a group");
  return result;
}

}  // namespace
}  // namespace compat::internal

using compat::internal::AsObject;

extern "C" {

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER)
    return DISPATCH_TIME_FOREVER;
  uint64_t base = when == DISPATCH_TIME_NOW ? mach_absolute_time() : when;
  if (delta >= 0) {
    // Unsigned addition wraps on overflow, which shows as a sum below the base. Such a time
    // becomes DISPATCH_TIME_FOREVER.
    uint64_t sum = base + static_cast<uint64_t>(delta);
    return sum < base || sum == DISPATCH_TIME_FOREVER ? DISPATCH_TIME_FOREVER
                                                      : sum;
  }
  // Negates in two steps because the lowest int64_t has no positive counterpart. For -5 this is
  // -(-4) + 1 = 5.
  uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
  // 1 rather than DISPATCH_TIME_NOW: a time in the past, not "now".
  return back >= base ? 1 : base - back;
}

void dispatch_retain(dispatch_object_t object) {
  AsObject(object)->Retain();
}
void dispatch_release(dispatch_object_t object) {
  AsObject(object)->Release();
}

void dispatch_set_context(dispatch_object_t object, void* context) {
  AsObject(object)->set_context(context);
}
void* dispatch_get_context(dispatch_object_t object) {
  return AsObject(object)->context();
}

void dispatch_suspend(dispatch_object_t object) {
  AsObject(object)->Suspend();
}
void dispatch_resume(dispatch_object_t object) {
  AsObject(object)->Resume();
}

dispatch_semaphore_t dispatch_semaphore_create(intptr_t value) {
  // A negative start value is refused with null, while 0 is allowed and makes the first wait block
  // until a signal.
  if (value < 0)
    return nullptr;
  return new compat::internal::Semaphore(value);
}

intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore,
                                 dispatch_time_t timeout) {
  return compat::internal::AsSemaphore(semaphore)->Wait(timeout);
}

intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore) {
  return compat::internal::AsSemaphore(semaphore)->Signal();
}

dispatch_group_t dispatch_group_create(void) {
  return new compat::internal::Group();
}

void dispatch_group_async_f(dispatch_group_t group,
                            dispatch_queue_t queue,
                            void* context,
                            dispatch_function_t work) {
  compat::internal::Group* g = compat::internal::AsGroup(group);
  // Entered before the work is queued, so a wait that follows this call cannot find the group
  // empty while the work is pending.
  g->Enter();
  // Lets the caller release the group while work is still queued. GroupWork::Run gives this
  // reference back.
  g->Retain();
  dispatch_async_f(queue, new compat::internal::GroupWork{g, context, work},
                   &compat::internal::GroupWork::Run);
}

intptr_t dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) {
  return compat::internal::AsGroup(group)->Wait(timeout);
}

}  // extern "C"
