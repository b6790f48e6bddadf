// Whether a single-thread runner handed out by the thread pool shares its
// thread with other runners of the same kind (SHARED) or gets a thread of
// its own that goes away with the runner (DEDICATED).
#ifndef BASE_TASK_SINGLE_THREAD_TASK_RUNNER_THREAD_MODE_H_
#define BASE_TASK_SINGLE_THREAD_TASK_RUNNER_THREAD_MODE_H_

namespace base {

enum class SingleThreadTaskRunnerThreadMode {
  SHARED = 0,
  DEDICATED = 1,
};

}  // namespace base

#endif  // BASE_TASK_SINGLE_THREAD_TASK_RUNNER_THREAD_MODE_H_
