// ThreadCheckerImpl: binds to the thread (and, while tasks run, the task
// and sequence) that first uses it, and answers whether a later call comes
// from the same place. Objects that may only be used on one thread keep
// one and test it where it matters.
//
//   ThreadCheckerImpl checker_;  // binds to the constructing thread
//   CHECK(checker_.CalledOnValidThread());
//
// It may be asked from any thread; its own lock guards the binding.
#ifndef BASE_THREADING_THREAD_CHECKER_IMPL_H_
#define BASE_THREADING_THREAD_CHECKER_IMPL_H_

#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequence_token.h"

namespace base {

class ThreadCheckerImpl {
 public:
  ThreadCheckerImpl();
  ~ThreadCheckerImpl();

  // The source answers CalledOnValidThread (binding it when unbound), hands
  // its binding to the target and is left unbound.
  ThreadCheckerImpl(ThreadCheckerImpl&& other);
  ThreadCheckerImpl& operator=(ThreadCheckerImpl&& other);

  bool CalledOnValidThread() const;

  // Unbinds; the next check binds afresh.
  void DetachFromThread();

 private:
  void EnsureAssigned() const EXCLUSIVE_LOCKS_REQUIRED(lock_);

  mutable Lock lock_;
  // Null while unbound.
  mutable PlatformThreadRef thread_id_ GUARDED_BY(lock_);
  // The task and sequence that bound the checker, invalid when it was bound
  // outside any.
  mutable TaskToken task_token_ GUARDED_BY(lock_);
  mutable SequenceToken sequence_token_ GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_CHECKER_IMPL_H_
