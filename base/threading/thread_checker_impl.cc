#include "base/threading/thread_checker_impl.h"

#include "base/threading/thread_local_storage.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {

ThreadCheckerImpl::ThreadCheckerImpl() {
  AutoLock auto_lock(lock_);
  EnsureAssigned();
}

ThreadCheckerImpl::~ThreadCheckerImpl() = default;

ThreadCheckerImpl::ThreadCheckerImpl(ThreadCheckerImpl&& other) {
  // Binds `other` if it is not already bound.
  (void)other.CalledOnValidThread();
  AutoLock other_lock(other.lock_);
  AutoLock auto_lock(lock_);
  thread_id_ = other.thread_id_;
  task_token_ = other.task_token_;
  sequence_token_ = other.sequence_token_;
  other.thread_id_ = PlatformThreadRef();
  other.task_token_ = TaskToken();
  other.sequence_token_ = SequenceToken();
}

ThreadCheckerImpl& ThreadCheckerImpl::operator=(ThreadCheckerImpl&& other) {
  (void)other.CalledOnValidThread();
  AutoLock other_lock(other.lock_);
  AutoLock auto_lock(lock_);
  thread_id_ = other.thread_id_;
  task_token_ = other.task_token_;
  sequence_token_ = other.sequence_token_;
  other.thread_id_ = PlatformThreadRef();
  other.task_token_ = TaskToken();
  other.sequence_token_ = SequenceToken();
  return *this;
}

bool ThreadCheckerImpl::CalledOnValidThread() const {
  const bool has_thread_been_destroyed = ThreadLocalStorage::HasBeenDestroyed();

  AutoLock auto_lock(lock_);
  // A call from a thread-exit destructor must not touch the token slots,
  // whose storage is being torn down: only the thread can be compared.
  if (has_thread_been_destroyed) {
    if (thread_id_.is_null())
      thread_id_ = PlatformThread::CurrentRef();
    return thread_id_ == PlatformThread::CurrentRef();
  }

  EnsureAssigned();

  // The task that bound the checker may run it anywhere.
  if (task_token_ == TaskToken::GetForCurrentThread())
    return true;

  // Bound inside a sequence: another sequence, or a thread that runs no
  // single-thread task runner, fails.
  if (sequence_token_.IsValid() &&
      (sequence_token_ != SequenceToken::GetForCurrentThread() ||
       !ThreadTaskRunnerHandle::IsSet())) {
    return false;
  }

  return thread_id_ == PlatformThread::CurrentRef();
}

void ThreadCheckerImpl::DetachFromThread() {
  AutoLock auto_lock(lock_);
  thread_id_ = PlatformThreadRef();
  task_token_ = TaskToken();
  sequence_token_ = SequenceToken();
}

void ThreadCheckerImpl::EnsureAssigned() const {
  if (!thread_id_.is_null())
    return;
  thread_id_ = PlatformThread::CurrentRef();
  task_token_ = TaskToken::GetForCurrentThread();
  sequence_token_ = SequenceToken::GetForCurrentThread();
}

}  // namespace base
