/*
 * Checks what a task inherits when it is queued, what is recorded while it runs, and how an
 * IPC-hash scope changes both. WillQueueTask takes ancestry from the thread's current task, which
 * RunTask sets, so most tests queue or inspect from inside a closure that RunTask is executing.
 * The closures report through unretained pointers to locals of the test, which therefore have to
 * outlive the run. Expected values are read after RunTask returns.
 */
#include "base/task/common/task_annotator.h"

#include <array>
#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/debug/task_trace.h"
#include "base/location.h"
#include "base/pending_task.h"

namespace base {
namespace {

// Stand-ins for posting sites; only their addresses matter.
const char kSites[8] = {};
// Gives distinct, non-null addresses for 0 to 7. Non-null matters because an empty backtrace slot
// is a null pointer.
const void* Site(int n) {
  return &kSites[n];
}

// The site number serves as the line number and also picks the program counter, which is the part
// that queued children inherit.
PendingTask TaskFrom(int site, OnceClosure closure = BindOnce([] {})) {
  return PendingTask(Location("Func", "file.cc", site, Site(site)),
                     std::move(closure));
}

using Backtrace = std::array<const void*, PendingTask::kTaskBacktraceLength>;

// Each case gives the parent a backtrace and checks the child's: the parent's own site comes first
// and its ancestors move down one slot.
TEST(TaskAnnotatorTest, QueuedTaskInheritsTheRunningTasksAncestry) {
  struct {
    const char* name;
    Backtrace parent_backtrace;
    bool parent_overflow;
    Backtrace expected;
    bool expected_overflow;
  } kCases[] = {
      {"parent without ancestors", {}, false, {Site(0)}, false},
      {"three ancestors fill the chain",
       {Site(1), Site(2), Site(3), nullptr},
       false,
       {Site(0), Site(1), Site(2), Site(3)},
       false},
      {"four ancestors overflow",
       {Site(1), Site(2), Site(3), Site(4)},
       false,
       {Site(0), Site(1), Site(2), Site(3)},
       true},
      {"overflow is passed on",
       {Site(1), nullptr, nullptr, nullptr},
       true,
       {Site(0), Site(1), nullptr, nullptr},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskAnnotator annotator;
    PendingTask child = TaskFrom(5);
    // The child is queued from the parent's closure, since the parent is the current task only
    // while RunTask executes it.
    PendingTask parent =
        TaskFrom(0, BindOnce(
                        [](TaskAnnotator* annotator, PendingTask* child) {
                          annotator->WillQueueTask("Post", child, "queue");
                        },
                        Unretained(&annotator), Unretained(&child)));
    parent.task_backtrace = c.parent_backtrace;
    parent.task_backtrace_overflow = c.parent_overflow;
    parent.ipc_hash = 99;
    annotator.RunTask("Run", &parent);
    // With parent ancestors 1, 2, 3, 4 the child gets 0, 1, 2, 3: site 0 takes the first slot and
    // site 4 no longer fits.
    EXPECT_EQ(c.expected, child.task_backtrace);
    // Set when the parent's last slot was in use, as its entry is then dropped, or when the parent
    // had already overflowed. Three ancestors leave that slot null, so nothing is lost.
    EXPECT_EQ(c.expected_overflow, child.task_backtrace_overflow);
    EXPECT_EQ(99u, child.ipc_hash);
  }
}

TEST(TaskAnnotatorTest, TaskQueuedOutsideAnyTaskOrAlreadyAnnotatedIsUnchanged) {
  TaskAnnotator annotator;
  PendingTask orphan = TaskFrom(1);
  // No task is running, so there is no parent to copy from and the fields keep their initial
  // values.
  annotator.WillQueueTask("Post", &orphan, "queue");
  EXPECT_EQ(Backtrace{}, orphan.task_backtrace);
  EXPECT_EQ(0u, orphan.ipc_hash);

  PendingTask requeued = TaskFrom(1);
  // A non-null first slot marks the task as annotated, which makes WillQueueTask return before it
  // copies anything.
  requeued.task_backtrace = {Site(6), nullptr, nullptr, nullptr};
  requeued.ipc_hash = 5;
  PendingTask parent =
      TaskFrom(2, BindOnce(
                      [](TaskAnnotator* annotator, PendingTask* task) {
                        annotator->WillQueueTask("Post", task, "queue");
                      },
                      Unretained(&annotator), Unretained(&requeued)));
  // Differs from the requeued task's 5, so a copied hash would show.
  parent.ipc_hash = 77;
  annotator.RunTask("Run", &parent);
  EXPECT_EQ(Site(6), requeued.task_backtrace[0]);
  EXPECT_EQ(nullptr, requeued.task_backtrace[1]);
  EXPECT_EQ(5u, requeued.ipc_hash);
}

// Records the task it is told about and also the thread's current task at that moment, to show
// that the slot is set before the hook is called.
class RecordingObserver : public TaskAnnotator::ObserverForTesting {
 public:
  void BeforeRunTask(const PendingTask* pending_task) override {
    seen = pending_task;
    current_when_seen = TaskAnnotator::CurrentTaskForThread();
  }
  const PendingTask* seen = nullptr;
  const PendingTask* current_when_seen = nullptr;
};

TEST(TaskAnnotatorTest, RunTaskRecordsTheCurrentTaskForItsDurationOnly) {
  TaskAnnotator annotator;
  RecordingObserver observer;
  TaskAnnotator::RegisterObserverForTesting(&observer);

  const PendingTask* current_in_outer = nullptr;
  const PendingTask* current_in_inner = nullptr;
  const PendingTask* current_after_inner = nullptr;
  PendingTask inner =
      TaskFrom(1, BindOnce(
                      [](const PendingTask** out) {
                        *out = TaskAnnotator::CurrentTaskForThread();
                      },
                      Unretained(&current_in_inner)));
  // Runs the inner task from within its own closure and looks up the current task before and
  // after, which covers saving and restoring across nested runs.
  PendingTask outer = TaskFrom(
      0, BindOnce(
             [](TaskAnnotator* annotator, PendingTask* inner,
                const PendingTask** in_outer, const PendingTask** after) {
               *in_outer = TaskAnnotator::CurrentTaskForThread();
               annotator->RunTask("Run", inner);
               *after = TaskAnnotator::CurrentTaskForThread();
             },
             Unretained(&annotator), Unretained(&inner),
             Unretained(&current_in_outer), Unretained(&current_after_inner)));

  EXPECT_EQ(nullptr, TaskAnnotator::CurrentTaskForThread());
  annotator.RunTask("Run", &outer);
  // The observer pointer is global and the observer is a local, so it is removed before the
  // observer goes away.
  TaskAnnotator::ClearObserverForTesting();

  EXPECT_EQ(&outer, current_in_outer);
  EXPECT_EQ(&inner, current_in_inner);
  // The inner RunTask put back the task it had found in the slot, not null.
  EXPECT_EQ(&outer, current_after_inner);
  EXPECT_EQ(nullptr, TaskAnnotator::CurrentTaskForThread());
  // RunTask moves the closure out before running it, so a task cannot be run twice with the same
  // closure.
  EXPECT_TRUE(outer.task.is_null());
  EXPECT_TRUE(inner.task.is_null());
  // The last task run was the inner one, seen while it was current.
  EXPECT_EQ(&inner, observer.seen);
  EXPECT_EQ(&inner, observer.current_when_seen);
}

TEST(TaskAnnotatorTest, TaskTraceShowsTheRunningTasksPostingSites) {
  TaskAnnotator annotator;
  size_t address_count = 0;
  const void* first_address = nullptr;
  PendingTask task =
      TaskFrom(3, BindOnce(
                      [](size_t* count, const void** first) {
                        // Built inside the closure because the trace is taken from the task
                        // running at construction.
                        debug::TaskTrace trace;
                        *count = trace.AddressesForReporting().size();
                        *first = trace.AddressesForReporting()[0];
                      },
                      Unretained(&address_count), Unretained(&first_address)));
  task.task_backtrace = {Site(1), Site(2), nullptr, nullptr};
  annotator.RunTask("Run", &task);
  // The task's own posting site plus two ancestors; the null slots are not counted.
  EXPECT_EQ(3u, address_count);
  EXPECT_EQ(Site(3), first_address);
  EXPECT_TRUE(debug::TaskTrace().empty());
}

TEST(TaskAnnotatorTest, IpcHashScopeOutsideAnyTaskIsInvisible) {
  TaskAnnotator annotator;
  PendingTask posted = TaskFrom(1);
  {
    // With no current task, the scope installs a placeholder with a marker sequence number and an
    // empty location, which CurrentTaskForThread reports as null.
    TaskAnnotator::ScopedSetIpcHash scope(1234);
    EXPECT_EQ(nullptr, TaskAnnotator::CurrentTaskForThread());
    annotator.WillQueueTask("Post", &posted, "queue");
  }
  // WillQueueTask finds its parent through CurrentTaskForThread, so the placeholder passes on
  // neither its hash of 1234 nor a backtrace.
  EXPECT_EQ(0u, posted.ipc_hash);
  EXPECT_EQ(Backtrace{}, posted.task_backtrace);
  // The scope's destructor has emptied the slot, so no pointer to the freed placeholder remains.
  EXPECT_EQ(nullptr, TaskAnnotator::CurrentTaskForThread());
}

TEST(TaskAnnotatorTest, IpcHashScopeInsideATaskStampsItsPostsAndThenRestores) {
  TaskAnnotator annotator;
  PendingTask inside = TaskFrom(1);
  PendingTask after = TaskFrom(2);
  uint32_t hash_after_scope = 0;
  PendingTask running =
      TaskFrom(0, BindOnce(
                      [](TaskAnnotator* annotator, PendingTask* inside,
                         PendingTask* after, uint32_t* hash_after_scope) {
                        {
                          // Here a task is running, so the scope overwrites that task's own hash,
                          // 5, with 1234 and writes 5 back when it closes.
                          TaskAnnotator::ScopedSetIpcHash scope(1234);
                          annotator->WillQueueTask("Post", inside, "queue");
                        }
                        *hash_after_scope =
                            TaskAnnotator::CurrentTaskForThread()->ipc_hash;
                        // Queued after the scope has closed, so it inherits the restored 5.
                        annotator->WillQueueTask("Post", after, "queue");
                      },
                      Unretained(&annotator), Unretained(&inside),
                      Unretained(&after), Unretained(&hash_after_scope)));
  running.ipc_hash = 5;
  annotator.RunTask("Run", &running);
  EXPECT_EQ(1234u, inside.ipc_hash);
  EXPECT_EQ(5u, hash_after_scope);
  EXPECT_EQ(5u, after.ipc_hash);
}

// The low half is the annotator's address cut to 32 bits, so equal sequence numbers from two
// annotators usually still give different ids.
TEST(TaskAnnotatorTest, TraceIdPutsTheSequenceNumberInTheHighHalf) {
  TaskAnnotator annotator;
  const uint64_t low =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&annotator));
  PendingTask task;
  task.sequence_num = 1;
  EXPECT_EQ((uint64_t{1} << 32) | low, annotator.GetTaskTraceID(task));
  // As an unsigned 32-bit value -2 is 0xFFFFFFFE, so a negative number fills the high half and
  // leaves the low half alone.
  task.sequence_num = -2;
  EXPECT_EQ((uint64_t{0xFFFFFFFE} << 32) | low, annotator.GetTaskTraceID(task));
}

}  // namespace
}  // namespace base
