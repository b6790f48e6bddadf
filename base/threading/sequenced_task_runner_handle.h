// SequencedTaskRunnerHandle: publishes the task runner of the sequence that
// the calling thread is running, for as long as the handle lives. Code in a
// task uses Get to post follow-up work to its own sequence:
//
//   SequencedTaskRunnerHandle::Get()->PostTask(FROM_HERE, BindOnce(&Next));
//
// Handles do not nest: installing one while another is installed on the
// thread is a fatal error.
#ifndef BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_
#define BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"

namespace base {

class ThreadTaskRunnerHandle;

class SequencedTaskRunnerHandle {
 public:
  // The installed runner; a fatal error when there is none.
  static const scoped_refptr<SequencedTaskRunner>& Get();
  static bool IsSet();

  explicit SequencedTaskRunnerHandle(
      scoped_refptr<SequencedTaskRunner> task_runner);
  SequencedTaskRunnerHandle(const SequencedTaskRunnerHandle&) = delete;
  SequencedTaskRunnerHandle& operator=(const SequencedTaskRunnerHandle&) =
      delete;
  ~SequencedTaskRunnerHandle();

 private:
  // OverrideForTesting swaps the runner of an installed handle.
  friend class ThreadTaskRunnerHandle;

  scoped_refptr<SequencedTaskRunner> task_runner_;
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_
