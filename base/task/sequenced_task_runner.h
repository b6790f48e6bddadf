// SequencedTaskRunner: a TaskRunner whose tasks run one at a time, in
// posting order for equal delays, and never two at once. It adds
// non-nestable posts (a task that must not run inside a nested run loop)
// and destruction of objects on the runner's sequence:
//
//   runner->PostNonNestableTask(FROM_HERE, BindOnce(&Work));
//   runner->DeleteSoon(FROM_HERE, std::move(object_owned_by_that_sequence));
#ifndef BASE_TASK_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_SEQUENCED_TASK_RUNNER_H_

#include <memory>
#include <utility>

#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/task_runner.h"

namespace base {

class SequencedTaskRunner : public TaskRunner {
 public:
  // The task never runs inside a nested run loop.
  virtual bool PostNonNestableDelayedTask(const Location& from_here,
                                          OnceClosure task,
                                          TimeDelta delay) = 0;

  // Whether the caller runs on this runner's sequence (for a
  // SingleThreadTaskRunner, on its thread).
  virtual bool RunsTasksInCurrentSequence() const = 0;

  // PostNonNestableDelayedTask with a zero delay.
  bool PostNonNestableTask(const Location& from_here, OnceClosure task);

  // Deletes the object, or drops the reference, in a non-nestable task on
  // this sequence. When the post is refused the object is leaked rather
  // than destroyed on the wrong sequence.
  template <class T>
  bool DeleteSoon(const Location& from_here, const T* object) {
    return DeleteOrReleaseSoonInternal(from_here, &DeleteObject<T>, object);
  }
  template <class T>
  bool DeleteSoon(const Location& from_here, std::unique_ptr<T> object) {
    return DeleteSoon(from_here, object.release());
  }
  template <class T>
  bool ReleaseSoon(const Location& from_here, scoped_refptr<T>&& object) {
    if (!object)
      return false;
    const T* raw = object.get();
    // The reference moves into the task: the raw pointer's release below
    // is balanced by the task's own.
    raw->AddRef();
    object = nullptr;
    return DeleteOrReleaseSoonInternal(from_here, &ReleaseObject<T>, raw);
  }

 protected:
  ~SequencedTaskRunner() override = default;

 private:
  template <class T>
  static void DeleteObject(const void* object) {
    delete static_cast<const T*>(object);
  }
  template <class T>
  static void ReleaseObject(const void* object) {
    static_cast<const T*>(object)->Release();
  }

  // Posts, non-nestable and without delay, a task that calls
  // deleter(object).
  bool DeleteOrReleaseSoonInternal(const Location& from_here,
                                   void (*deleter)(const void*),
                                   const void* object);
};

// A unique_ptr deleter that destroys the object on the given sequence:
//   std::unique_ptr<Foo, OnTaskRunnerDeleter> foo(
//       new Foo, OnTaskRunnerDeleter(runner));
struct OnTaskRunnerDeleter {
  explicit OnTaskRunnerDeleter(scoped_refptr<SequencedTaskRunner> task_runner);
  OnTaskRunnerDeleter(OnTaskRunnerDeleter&& other) noexcept;
  OnTaskRunnerDeleter& operator=(OnTaskRunnerDeleter&& other) noexcept;
  ~OnTaskRunnerDeleter();

  template <typename T>
  void operator()(const T* ptr) {
    if (ptr)
      task_runner_->DeleteSoon(FROM_HERE, ptr);
  }

  scoped_refptr<SequencedTaskRunner> task_runner_;
};

}  // namespace base

#endif  // BASE_TASK_SEQUENCED_TASK_RUNNER_H_
