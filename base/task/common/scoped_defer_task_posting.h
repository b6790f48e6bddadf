// ScopedDeferTaskPosting: collects the tasks posted through PostOrDefer
// while the scope lives on the calling thread and posts them, in order,
// when it ends. For code that must not post while it holds some state (a
// lock that the poster may need, for instance):
//
//   {
//     ScopedDeferTaskPosting defer;
//     ScopedDeferTaskPosting::PostOrDefer(runner, FROM_HERE, task, delay);
//   }  // posted here
//
// A scope opened inside another does not install itself: its tasks go to
// the outer scope and are posted when that one ends.
#ifndef BASE_TASK_COMMON_SCOPED_DEFER_TASK_POSTING_H_
#define BASE_TASK_COMMON_SCOPED_DEFER_TASK_POSTING_H_

#include <vector>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace base {

class ScopedDeferTaskPosting {
 public:
  // Defers the post when a scope is installed on this thread, else posts at
  // once. The outcome of the post is not reported.
  static void PostOrDefer(scoped_refptr<SequencedTaskRunner> task_runner,
                          const Location& from_here,
                          OnceClosure task,
                          TimeDelta delay);

  static bool IsPresent();
  // The scope installed on this thread, or null.
  static ScopedDeferTaskPosting* GetForCurrentThread();
  // Installing a scope while another is installed fails and changes
  // nothing; null always succeeds.
  static bool Set(ScopedDeferTaskPosting* scope);

  ScopedDeferTaskPosting();
  ScopedDeferTaskPosting(const ScopedDeferTaskPosting&) = delete;
  ScopedDeferTaskPosting& operator=(const ScopedDeferTaskPosting&) = delete;
  ~ScopedDeferTaskPosting();

 private:
  struct DeferredTask {
    DeferredTask(scoped_refptr<SequencedTaskRunner> task_runner,
                 const Location& from_here,
                 OnceClosure task,
                 TimeDelta delay);
    DeferredTask(DeferredTask&& other) noexcept;
    DeferredTask& operator=(DeferredTask&& other) noexcept;
    ~DeferredTask();

    scoped_refptr<SequencedTaskRunner> task_runner;
    Location from_here;
    OnceClosure task;
    TimeDelta delay;
  };

  void DeferTaskPosting(scoped_refptr<SequencedTaskRunner> task_runner,
                        const Location& from_here,
                        OnceClosure task,
                        TimeDelta delay);

  std::vector<DeferredTask> deferred_tasks_;
  // Whether this scope installed itself (it is not nested in another).
  bool top_level_scope_ = false;
};

}  // namespace base

#endif  // BASE_TASK_COMMON_SCOPED_DEFER_TASK_POSTING_H_
