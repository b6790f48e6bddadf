// ThreadTaskRunnerHandle: publishes the single-thread task runner of the
// calling thread for as long as the handle lives; it publishes the same
// runner as the thread's SequencedTaskRunnerHandle too. The thread's owner
// (a thread controller, a thread) installs it for the thread's life:
//
//   ThreadTaskRunnerHandle::Get()->PostTask(FROM_HERE, BindOnce(&Next));
//
// Handles do not nest: installing one while a ThreadTaskRunnerHandle or a
// SequencedTaskRunnerHandle is installed on the thread is a fatal error.
#ifndef BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_
#define BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {

class ThreadTaskRunnerHandle {
 public:
  // The installed runner; a fatal error when there is none.
  static const scoped_refptr<SingleThreadTaskRunner>& Get();
  static bool IsSet();

  // Makes `overriding_task_runner` the thread's runner, for both Get
  // operations. Running the returned closure puts the previous runner back;
  // dropping it unrun keeps the override. With no handle installed, a new
  // one is installed and the closure removes it (run or dropped).
  [[nodiscard]] static OnceClosure OverrideForTesting(
      scoped_refptr<SingleThreadTaskRunner> overriding_task_runner);

  explicit ThreadTaskRunnerHandle(
      scoped_refptr<SingleThreadTaskRunner> task_runner);
  ThreadTaskRunnerHandle(const ThreadTaskRunnerHandle&) = delete;
  ThreadTaskRunnerHandle& operator=(const ThreadTaskRunnerHandle&) = delete;
  ~ThreadTaskRunnerHandle();

 private:
  static void RestoreAfterOverride(
      scoped_refptr<SingleThreadTaskRunner> previous_task_runner);

  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  SequencedTaskRunnerHandle sequenced_task_runner_handle_;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_
