/*
 * Creates threads on top of pthreads and wraps each one in the same start and end steps. The
 * creation functions all lead to CreateThread, which sets up the attributes and hands a
 * heap-allocated parameter block to ThreadFunc on the new thread. That function applies the
 * priority, registers the thread with the name manager, runs the delegate and then removes the
 * registration. A joinable thread is afterwards given to Join or Detach, once and not both.
 */
#include "base/threading/platform_thread.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <memory>

#include "base/check.h"
#include "base/debug/activity_tracker.h"
#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/threading/thread_id_name_manager.h"

namespace base {
namespace {

// Allocated by the creator and owned by the new thread once
// pthread_create has succeeded.
struct ThreadParams {
  // Borrowed: ThreadFunc calls it but does not delete it, so it must stay alive until ThreadMain
  // has returned.
  PlatformThread::Delegate* delegate;
  bool joinable;
  ThreadPriority priority;
};

void* ThreadFunc(void* params) {
  PlatformThread::Delegate* delegate = nullptr;
  {
    // The block is freed at the end of this scope, before the delegate runs, so a long-lived
    // thread does not hold on to it. The delegate pointer is copied out because it is needed
    // later.
    std::unique_ptr<ThreadParams> thread_params(
        static_cast<ThreadParams*>(params));
    delegate = thread_params->delegate;
    // Done here and not by the creator, because a priority can only be applied to the calling
    // thread.
    PlatformThread::SetCurrentThreadPriority(thread_params->priority);
  }

  ThreadIdNameManager::GetInstance()->RegisterThread(
      PlatformThread::CurrentHandle().platform_handle(),
      PlatformThread::CurrentId());

  delegate->ThreadMain();

  // Takes the same handle and id as the registration, and is reached only if ThreadMain returns: a
  // delegate that calls pthread_exit skips it.
  ThreadIdNameManager::GetInstance()->RemoveName(
      PlatformThread::CurrentHandle().platform_handle(),
      PlatformThread::CurrentId());
  return nullptr;
}

bool CreateThread(size_t stack_size,
                  bool joinable,
                  PlatformThread::Delegate* delegate,
                  PlatformThreadHandle* thread_handle,
                  ThreadPriority priority) {
  InitThreading();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (!joinable)
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);

  if (stack_size == 0)
    stack_size = internal::GetDefaultThreadStackSize(attributes);
  // The default can itself be 0 when the attributes cannot be read; they then keep the size they
  // were initialised with.
  if (stack_size > 0)
    pthread_attr_setstacksize(&attributes, stack_size);

  auto params = std::make_unique<ThreadParams>();
  params->delegate = delegate;
  params->joinable = joinable;
  params->priority = priority;

  pthread_t handle;
  // The block is passed with get(), so a failed creation still frees it here. After a success the
  // new thread may already have deleted it, which is why release() merely forgets the pointer.
  int err = pthread_create(&handle, &attributes, ThreadFunc, params.get());
  bool success = !err;
  if (success) {
    // The new thread owns the parameters now.
    params.release();
  } else {
    // pthread_create leaves the handle undefined on failure, so it is cleared to give the caller a
    // null one.
    handle = 0;
    // pthread_create returns its error instead of setting errno, which is where PLOG looks for it.
    errno = err;
    PLOG(ERROR) << "pthread_create";
  }
  // Written after the thread has started, so a delegate cannot count on finding its own handle in
  // the creator's variable.
  if (thread_handle)
    *thread_handle = PlatformThreadHandle(handle);

  pthread_attr_destroy(&attributes);
  return success;
}

}  // namespace

namespace internal {

size_t GetDefaultThreadStackSize(const pthread_attr_t& attributes) {
  size_t default_stack_size = 0;
  struct rlimit stack_rlimit;
  if (pthread_attr_getstacksize(&attributes, &default_stack_size) != 0 ||
      getrlimit(RLIMIT_STACK, &stack_rlimit) != 0 ||
      stack_rlimit.rlim_cur == RLIM_INFINITY) {
    return default_stack_size;
  }
  // With 512 KiB in the attributes and a soft limit of 8 MiB the result is 8 MiB; with a limit of
  // 4096 bytes it stays 512 KiB.
  return std::max(std::max(default_stack_size, static_cast<size_t>(8192)),
                  static_cast<size_t>(stack_rlimit.rlim_cur));
}

}  // namespace internal

size_t GetDefaultThreadStackSizeFromAttr() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  size_t size = internal::GetDefaultThreadStackSize(attributes);
  pthread_attr_destroy(&attributes);
  return size;
}

// static
PlatformThreadId PlatformThread::CurrentId() {
  // Unlike mach_thread_self(), this adds no reference to the port, so there is nothing to release.
  return static_cast<PlatformThreadId>(pthread_mach_thread_np(pthread_self()));
}

// static
void PlatformThread::YieldCurrentThread() {
  sched_yield();
}

namespace {

// One finite sleep, resumed for the remainder after each interruption.
void SleepFinite(TimeDelta duration) {
  struct timespec sleep_time, remaining;
  sleep_time.tv_sec = duration.InSeconds();
  // tv_nsec must stay below one second, so the whole seconds are taken off first: 2.5 s becomes
  // tv_sec 2 and 500000 microseconds, or 500000000 ns.
  duration -= TimeDelta::FromSeconds(duration.InSeconds());
  sleep_time.tv_nsec = duration.InMicroseconds() * 1000;
  internal::RetryOnEintr([&] {
    const int result = nanosleep(&sleep_time, &remaining);
    // What an interruption left is what the next try sleeps.
    sleep_time = remaining;
    return result;
  });
}

}  // namespace

// static
void PlatformThread::Sleep(TimeDelta duration) {
  // A caller asking for an unbounded sleep means for ever; infinity has no
  // seconds to hand to nanosleep, so it sleeps a day at a time.
  while (duration.is_max())
    SleepFinite(TimeDelta::FromDays(1));
  // Reached only for a finite span, since the loop above never changes its own condition.
  SleepFinite(duration);
}

// static
const char* PlatformThread::GetName() {
  return ThreadIdNameManager::GetInstance()->GetName(CurrentId());
}

// static
bool PlatformThread::Create(size_t stack_size,
                            Delegate* delegate,
                            PlatformThreadHandle* thread_handle) {
  return CreateWithPriority(stack_size, delegate, thread_handle,
                            ThreadPriority::NORMAL);
}

// static
bool PlatformThread::CreateWithPriority(size_t stack_size,
                                        Delegate* delegate,
                                        PlatformThreadHandle* thread_handle,
                                        ThreadPriority priority) {
  return CreateThread(stack_size, true, delegate, thread_handle, priority);
}

// static
bool PlatformThread::CreateNonJoinable(size_t stack_size, Delegate* delegate) {
  return CreateNonJoinableWithPriority(stack_size, delegate,
                                       ThreadPriority::NORMAL);
}

// static
bool PlatformThread::CreateNonJoinableWithPriority(size_t stack_size,
                                                   Delegate* delegate,
                                                   ThreadPriority priority) {
  return CreateThread(stack_size, false, delegate, nullptr, priority);
}

// static
void PlatformThread::Join(PlatformThreadHandle thread_handle) {
  debug::ScopedThreadJoinActivity thread_activity(GetProgramCounter(),
                                                  &thread_handle);
  ScopedBlockingCallWithBaseSyncPrimitives scoped_blocking_call(
      FROM_HERE, BlockingType::MAY_BLOCK);
  // The scoped objects above live until the function returns and so cover this wait. A thread that
  // joins itself, or a handle that is already detached, gets an error code here and ends the
  // process.
  CHECK_EQ(0, pthread_join(thread_handle.platform_handle(), nullptr));
}

// static
void PlatformThread::Detach(PlatformThreadHandle thread_handle) {
  CHECK_EQ(0, pthread_detach(thread_handle.platform_handle()));
}

// static
void PlatformThread::SetCurrentThreadPriority(ThreadPriority priority) {
  // Leaving here also skips the recording, so GetCurrentThreadPriority still reports NORMAL on a
  // new thread.
  if (!internal::ThreadPrioritiesEnabled())
    return;
  internal::SetCurrentThreadPriorityImpl(priority);
}

}  // namespace base
