// Flushing the trace log: the events of every thread and the metadata that
// describes the process, as JSON fragments that join into one trace.
#include <stddef.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/mac/log_capture_for_testing.h"
#include "base/memory/ref_counted_memory.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/system/sys_info.h"
#include "base/task/post_task.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/test_mock_time_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/trace_result_buffer.h"
#include "base/values.h"

namespace base {
namespace trace_event {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Record() passes this as the category filter and the helpers below add their events under it, so
// those events are enabled. The log's own metadata carries the category "__metadata" instead,
// which is how the two are told apart after parsing.
constexpr char kCategory[] = "trace_flush_test";

// Cast to int so that it compares directly with the "tid" that FindIntKey() reads back from the
// JSON.
int CurrentThreadId() {
  return static_cast<int>(PlatformThread::CurrentId());
}

// Turns on recording without filtering. `options` is the second string of the TraceConfig; the
// argument filter test passes "enable-argument-filter" here, and the default leaves it empty.
void Record(const std::string& options = std::string()) {
  TraceLog::GetInstance()->SetEnabled(TraceConfig(kCategory, options),
                                      TraceLog::RECORDING);
}

// An instant event of the test's category with one integer argument.
void AddEvent(const char* name, int value) {
  TraceArguments args("value", value);
  TraceLog::GetInstance()->AddTraceEvent(
      TRACE_EVENT_PHASE_INSTANT, TraceLog::GetCategoryGroupEnabled(kCategory),
      name, nullptr, 0, &args, TRACE_EVENT_SCOPE_THREAD);
}

// Passes null for the arguments. In the JSON such an event still has an "args" key, holding an
// empty dictionary, and the argument filter test relies on that.
void AddEventWithoutArguments(const char* name) {
  TraceLog::GetInstance()->AddTraceEvent(
      TRACE_EVENT_PHASE_INSTANT, TraceLog::GetCategoryGroupEnabled(kCategory),
      name, nullptr, 0, nullptr, TRACE_EVENT_SCOPE_THREAD);
}

// What a flush delivered.
struct FlushOutput {
  // The callback holds this object's bare address, so the FlushOutput must stay where it is until
  // the flush has delivered its last fragment. It is a repeating callback because a large trace
  // calls it once per fragment.
  TraceLog::OutputCallback Callback() {
    return BindRepeating(&FlushOutput::Add, Unretained(this));
  }

  // Runs on whichever thread the flush delivers from and takes no lock, so a test reads the fields
  // after a Flush() that finished before returning, or after `on_finished` has woken it. The three
  // vectors grow together: index i describes the same fragment in each.
  void Add(const scoped_refptr<RefCountedString>& events, bool has_more) {
    ASSERT_FALSE(finished) << "output after the last fragment";
    fragments.push_back(events->data());
    has_more_events.push_back(has_more);
    threads.push_back(CurrentThreadId());
    if (has_more)
      return;
    // Set before the closure runs, because the closure may let the test thread go on, and the
    // first thing that thread checks is this flag.
    finished = true;
    if (on_finished)
      std::move(on_finished).Run();
  }

  // The fragments joined as a trace is, and read back.
  Value Parse() const {
    // Fragments "{a}" and "{b}" come out as "[{a},{b}]": the buffer supplies the brackets and the
    // commas between fragments, while separators inside a fragment were written by the flush.
    TraceResultBuffer::SimpleOutput output;
    TraceResultBuffer buffer;
    buffer.SetOutputCallback(output.GetCallback());
    buffer.Start();
    for (const std::string& fragment : fragments)
      buffer.AddFragment(fragment);
    buffer.Finish();
    std::optional<Value> trace = JSONReader::ReadToOptional(output.json_output);
    EXPECT_TRUE(trace && trace->is_list()) << output.json_output;
    // Text that does not parse has already failed the expectation above; the empty list lets the
    // caller carry on with its own checks instead of dereferencing nothing.
    return trace ? std::move(*trace) : Value(Value::Type::LIST);
  }

  std::vector<std::string> fragments;
  std::vector<bool> has_more_events;
  // Where each fragment was delivered.
  std::vector<int> threads;
  bool finished = false;
  OnceClosure on_finished;
};

// The pointers lead into `trace`, so it has to outlive them. Callers that keep the result hold the
// trace in a local; those that pass Parse() directly take the size within the same expression.
// Events without a name are passed over.
std::vector<const Value*> EventsNamed(const Value& trace,
                                      const std::string& name) {
  std::vector<const Value*> events;
  for (const Value& event : trace.GetList()) {
    const std::string* event_name = event.FindStringKey("name");
    if (event_name && *event_name == name)
      events.push_back(&event);
  }
  return events;
}

// The names of the metadata events, in order.
std::vector<std::string> MetadataNames(const Value& trace) {
  // Copies the names out, so unlike EventsNamed() this may be given a temporary trace and its
  // result kept.
  std::vector<std::string> names;
  for (const Value& event : trace.GetList()) {
    const std::string* phase = event.FindStringKey("ph");
    if (phase && *phase == "M")
      names.push_back(*event.FindStringKey("name"));
  }
  return names;
}

// A sequence manager on the test thread: the thread runs a loop, has a
// runner and, once it records, a trace buffer of its own.
class ScopedMainLoop {
 public:
  ScopedMainLoop()
      : sequence_manager_(
            sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
                MessagePump::Create(MessagePumpType::DEFAULT),
                sequence_manager::SequenceManager::Settings::Builder()
                    .Build())),
        queue_(sequence_manager_->CreateTaskQueue(
            sequence_manager::TaskQueue::Spec("flush_test_tq"))) {
    // Makes the queue's runner the thread's current one. ThreadTaskRunnerHandle::Get(), RunLoop
    // and the flush then find a place on this thread to post to; without it a flush here would end
    // at once and lose what other threads hold.
    sequence_manager_->SetDefaultTaskRunner(queue_->GetTaskRunner());
  }
  // Shuts the queue down while its manager still exists. The members then go in reverse order, the
  // queue reference before the manager that created it.
  ~ScopedMainLoop() { queue_->ShutdownTaskQueue(); }

 private:
  std::unique_ptr<sequence_manager::SequenceManager> sequence_manager_;
  scoped_refptr<sequence_manager::TaskQueue> queue_;
};

// A started thread pool for the test's length.
class ScopedThreadPool {
 public:
  ScopedThreadPool() {
    ThreadPoolInstance::Create("TraceFlushTest");
    ThreadPoolInstance::Get()->Start(ThreadPoolInstance::InitParams(2));
  }
  // Takes the global instance away again, so that a later test which needs a process without a
  // pool finds none.
  ~ScopedThreadPool() { ThreadPoolInstance::Set(nullptr); }
};

// Quits `run_loop` from whatever thread the flush ends on.
OnceClosure QuitFromAnyThread(RunLoop* run_loop) {
  // The runner is looked up now, not when the closure runs, so this has to be called on the loop's
  // own thread before the flush starts. The quit is posted, so it waits in the queue if the flush
  // ends before Run() is entered.
  return BindOnce(
      [](scoped_refptr<SingleThreadTaskRunner> runner, OnceClosure quit) {
        runner->PostTask(FROM_HERE, std::move(quit));
      },
      ThreadTaskRunnerHandle::Get(), run_loop->QuitClosure());
}

// Runs `task` on `thread` and waits for it.
void RunOn(Thread* thread, OnceClosure task) {
  // The task gets a pointer to this local event, which is good because the function does not
  // return before the signal. Calling it for the current thread, or for one whose loop is blocked,
  // would wait forever.
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  thread->task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](OnceClosure task, WaitableEvent* done) {
                       std::move(task).Run();
                       done->Signal();
                     },
                     std::move(task), &done));
  done.Wait();
}

// The log is a singleton, so whatever a test leaves in it would reach the next one. Recording and
// filtering are stopped before the reset, which also covers a test that returned early from a
// failed ASSERT with recording still on.
class TraceLogFlushTest : public testing::Test {
 protected:
  void TearDown() override {
    TraceLog* log = TraceLog::GetInstance();
    log->SetDisabled(TraceLog::RECORDING | TraceLog::FILTERING);
    log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
    TraceLog::ResetForTesting();
  }
};

// Nothing was ever recorded here, so not even metadata comes out. A recording that is started and
// stopped without events does produce metadata, as AProcessWithoutLabelsGetsOnlyTheBasicMetadata
// shows.
TEST_F(TraceLogFlushTest, WithoutEventsTheCallbackIsCalledOnceWithNothing) {
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback());
  EXPECT_THAT(output.fragments, ElementsAre(""));
  EXPECT_THAT(output.has_more_events, ElementsAre(false));
}

TEST_F(TraceLogFlushTest, EventsAreObjectsSeparatedByACommaAndANewline) {
  Record();
  AddEvent("first", 1);
  AddEvent("second", 2);
  AddEvent("third", 3);
  // Recording has to stop before the flush, which otherwise delivers an empty fragment and a
  // warning. This thread has no runner and no other thread holds a chunk, so Flush() calls back
  // before it returns and the output can be read directly.
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback());
  ASSERT_EQ(1u, output.fragments.size());
  const std::string& text = output.fragments[0];
  EXPECT_EQ('{', text.front());
  EXPECT_EQ('}', text.back());
  // "}{" would be two events without a separator, and ",\n," a separator with no event behind it.
  EXPECT_EQ(std::string::npos, text.find("}{"));
  EXPECT_EQ(std::string::npos, text.find(",\n,"));

  const Value trace = output.Parse();
  std::vector<std::string> names;
  for (const Value& event : trace.GetList()) {
    // Leaves the metadata out, so the names compared are those of the three events added, in the
    // order they were added.
    if (*event.FindStringKey("cat") == kCategory)
      names.push_back(*event.FindStringKey("name"));
  }
  EXPECT_THAT(names, ElementsAre("first", "second", "third"));
  // One separator between each two of the events, metadata included.
  size_t separators = 0;
  for (size_t at = text.find(",\n"); at != std::string::npos;
       at = text.find(",\n", at + 1)) {
    ++separators;
  }
  // Three events and two pieces of metadata, for example, make five objects and four separators.
  // The count is reliable because a newline inside a JSON string is escaped, so ",\n" cannot occur
  // within a value.
  EXPECT_EQ(trace.GetList().size() - 1, separators);

  // The buffer starts again empty.
  FlushOutput again;
  TraceLog::GetInstance()->Flush(again.Callback());
  EXPECT_THAT(again.fragments, ElementsAre(""));
}

// With no thread pool to take the conversion, the worker option writes the
// JSON on the calling thread rather than losing it.
TEST_F(TraceLogFlushTest, WithoutAPoolTheWorkerOptionConvertsHere) {
  Record();
  AddEvent("converted", 1);
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback(), /*use_worker_thread=*/true);
  ASSERT_TRUE(output.finished);
  EXPECT_THAT(output.threads, ElementsAre(CurrentThreadId()));
  EXPECT_EQ(1u, EventsNamed(output.Parse(), "converted").size());
}

// A pool that no longer takes tasks leaves the conversion to the caller
// rather than dropping the events.
TEST_F(TraceLogFlushTest, APoolThatRefusesTheConversionLeavesItHere) {
  ScopedThreadPool pool;
  // The instance still exists after this, so the flush does find a pool; it is the posting of the
  // task that fails. That is a different path from having no pool at all.
  ThreadPoolInstance::Get()->Shutdown();
  Record();
  AddEvent("converted", 1);
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback(), /*use_worker_thread=*/true);
  ASSERT_TRUE(output.finished);
  EXPECT_THAT(output.threads, ElementsAre(CurrentThreadId()));
  EXPECT_EQ(1u, EventsNamed(output.Parse(), "converted").size());
}

TEST_F(TraceLogFlushTest, ALargeTraceComesInFragmentsOfAHundredKilobytes) {
  Record();
  // About 260 bytes an event, 1.3 MB in all.
  const std::string padding(200, 'p');
  constexpr int kEvents = 5000;
  for (int i = 0; i < kEvents; ++i) {
    TraceArguments args("padding", padding);
    TraceLog::GetInstance()->AddTraceEvent(
        TRACE_EVENT_PHASE_INSTANT, TraceLog::GetCategoryGroupEnabled(kCategory),
        "padded", nullptr, 0, &args, TRACE_EVENT_SCOPE_THREAD);
  }
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback());

  // 1.3 MB in pieces of a little over 102400 bytes makes about 13 fragments. The bound of 10
  // leaves room for the event size to vary with the digits of ids and timestamps.
  ASSERT_LT(10u, output.fragments.size());
  for (size_t i = 0; i < output.fragments.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& fragment = output.fragments[i];
    EXPECT_EQ(i + 1 < output.fragments.size(), output.has_more_events[i]);
    // Whole events, never split, with no separator at either end.
    EXPECT_EQ('{', fragment.front());
    EXPECT_EQ('}', fragment.back());
    // The last fragment holds whatever was left over and may be of any size, so the size checks
    // below do not apply to it.
    if (i + 1 == output.fragments.size())
      continue;
    // Ended by the event that took it past 102400 bytes.
    EXPECT_GT(fragment.size(), 102400u);
    // The offset of the last separator is the fragment's size before its final event was added.
    // With 102300 bytes so far, a 260-byte event and its two-byte separator give 102562, which
    // passes the limit and ends the fragment. An offset above 102400 would mean that it should
    // have ended one event earlier.
    const size_t last_event = fragment.rfind(",\n{");
    ASSERT_NE(std::string::npos, last_event);
    EXPECT_LE(last_event, 102400u);
  }
  EXPECT_EQ(static_cast<size_t>(kEvents),
            EventsNamed(output.Parse(), "padded").size());
}

// The whole road: the test thread and a named thread each fill a chunk of
// their own and pool tasks write into the shared one; the flush waits for
// both threads to hand theirs back, a pool worker writes the JSON, and the
// output carries the metadata of the process and its threads.
TEST_F(TraceLogFlushTest, EveryThreadsEventsAndTheMetadataMakeOneTrace) {
  TraceLog* log = TraceLog::GetInstance();
  ScopedThreadPool pool;
  ScopedMainLoop main_loop;
  Thread worker("flush_worker");
  ASSERT_TRUE(worker.Start());

  log->SetProcessName("flush test");
  log->SetProcessSortIndex(-7);
  log->UpdateProcessLabel(1, "one");
  log->UpdateProcessLabel(2, "two");
  log->UpdateProcessLabel(3, "three");
  log->UpdateProcessLabel(3, "");  // removed again
  int worker_id = 0;
  // The sort index is set by thread id, and the id can be learned only on the thread itself.
  // RunOn() has waited, so `worker_id` is filled in by the next statement.
  RunOn(&worker,
        BindOnce([](int* id) { *id = CurrentThreadId(); }, &worker_id));
  log->SetThreadSortIndex(worker_id, 5);

  Record();
  for (int i = 0; i < 100; ++i)
    AddEvent("main", i);
  RunOn(&worker, BindOnce([] {
    for (int i = 0; i < 100; ++i)
      AddEvent("worker", i);
  }));
  constexpr int kPoolTasks = 8;
  for (int task = 0; task < kPoolTasks; ++task) {
    ASSERT_TRUE(ThreadPool::PostTask(FROM_HERE, BindOnce([] {
                                       for (int i = 0; i < 25; ++i)
                                         AddEvent("pool", i);
                                     })));
  }
  // The pool tasks must have added their events before SetDisabled(), since events added after it
  // are not recorded. RunOn() has already given the same guarantee for the worker's.
  ThreadPoolInstance::Get()->FlushForTesting();
  // The two metadata events go in by different entry points, the free function and the log's
  // method. Their order values let the output show which was queued first.
  TraceArguments first("order", 1);
  trace_event_internal::AddMetadataEvent(
      TraceLog::GetCategoryGroupEnabled(kCategory), "queued_first", &first,
      TRACE_EVENT_FLAG_NONE);
  TraceArguments second("order", 2);
  log->AddMetadataEvent(TraceLog::GetCategoryGroupEnabled(kCategory),
                        "queued_second", &second, TRACE_EVENT_FLAG_NONE);
  log->SetDisabled();

  FlushOutput output;
  RunLoop run_loop;
  output.on_finished = QuitFromAnyThread(&run_loop);
  log->Flush(output.Callback(), /*use_worker_thread=*/true);
  // Both threads answer through their loops.
  EXPECT_FALSE(output.finished);
  run_loop.Run();
  ASSERT_TRUE(output.finished);
  // The callback runs where the JSON is written, so with the worker option the fragments arrive on
  // a pool thread and not on the thread that called Flush().
  for (int thread : output.threads)
    EXPECT_NE(CurrentThreadId(), thread);
  const Value trace = output.Parse();

  for (const Value& event : trace.GetList()) {
    ASSERT_TRUE(event.is_dict());
    EXPECT_TRUE(event.FindIntKey("pid")) << event;
    EXPECT_TRUE(event.FindIntKey("tid")) << event;
    const Value* ts = event.FindKey("ts");
    // The JSON reader yields an int for a number that fits one and a double otherwise, so a
    // timestamp may be read back as either.
    EXPECT_TRUE(ts && (ts->is_int() || ts->is_double())) << event;
    EXPECT_TRUE(event.FindStringKey("ph")) << event;
    EXPECT_TRUE(event.FindStringKey("cat")) << event;
    EXPECT_TRUE(event.FindStringKey("name")) << event;
    ASSERT_TRUE(event.FindKey("args")) << event;
  }
  const std::vector<const Value*> main_events = EventsNamed(trace, "main");
  const std::vector<const Value*> worker_events = EventsNamed(trace, "worker");
  ASSERT_EQ(100u, main_events.size());
  ASSERT_EQ(100u, worker_events.size());
  EXPECT_EQ(CurrentThreadId(), *main_events[0]->FindIntKey("tid"));
  EXPECT_EQ(worker_id, *worker_events[99]->FindIntKey("tid"));
  EXPECT_EQ(log->process_id(), *worker_events[99]->FindIntKey("pid"));
  EXPECT_EQ("I", *worker_events[99]->FindStringKey("ph"));
  EXPECT_EQ("t", *worker_events[99]->FindStringKey("s"));
  EXPECT_EQ(99, *worker_events[99]->FindDictKey("args")->FindIntKey("value"));
  const std::vector<const Value*> pool_events = EventsNamed(trace, "pool");
  ASSERT_EQ(static_cast<size_t>(kPoolTasks * 25), pool_events.size());
  for (const Value* event : pool_events) {
    const int tid = *event->FindIntKey("tid");
    EXPECT_NE(CurrentThreadId(), tid);
    EXPECT_NE(worker_id, tid);
  }

  // The queued ones come first, the last queued first, then the standard
  // ones in their fixed order; the threads' sort indexes and names follow.
  std::vector<std::string> metadata = MetadataNames(trace);
  // Two queued events, five standard ones and one sort index make eight. The ASSERT also guards
  // the iterators and the index used below.
  ASSERT_LE(8u, metadata.size());
  EXPECT_THAT(std::vector<std::string>(metadata.begin(), metadata.begin() + 7),
              ElementsAre("queued_second", "queued_first", "num_cpus",
                          "process_sort_index", "process_name",
                          "process_uptime_seconds", "process_labels"));
  EXPECT_EQ("thread_sort_index", metadata[7]);
  // How many threads have a name to report depends on which pool workers ran, so the rest is
  // reduced to a set: at least one entry, and no name but this.
  EXPECT_THAT(std::set<std::string>(metadata.begin() + 8, metadata.end()),
              ElementsAre("thread_name"));
  EXPECT_EQ(kCategory,
            *EventsNamed(trace, "queued_first")[0]->FindStringKey("cat"));
  EXPECT_EQ(
      1,
      *EventsNamed(trace, "queued_first")[0]->FindDictKey("args")->FindIntKey(
          "order"));

  // Returns a clone, so the value does not depend on the trace. The size is checked with EXPECT
  // because a failing ASSERT returns void, which a lambda returning a Value cannot do.
  auto metadata_arg = [&trace](const char* name, const char* arg) {
    const std::vector<const Value*> events = EventsNamed(trace, name);
    EXPECT_EQ(1u, events.size()) << name;
    EXPECT_EQ("__metadata", *events[0]->FindStringKey("cat"));
    return events[0]->FindDictKey("args")->FindKey(arg)->Clone();
  };
  EXPECT_EQ(Value(SysInfo::NumberOfProcessors()),
            metadata_arg("num_cpus", "number"));
  EXPECT_EQ(0, *EventsNamed(trace, "num_cpus")[0]->FindIntKey("tid"));
  EXPECT_EQ(Value(-7), metadata_arg("process_sort_index", "sort_index"));
  EXPECT_EQ(Value("flush test"), metadata_arg("process_name", "name"));
  EXPECT_LE(0, metadata_arg("process_uptime_seconds", "uptime").GetInt());
  const std::string labels =
      metadata_arg("process_labels", "labels").GetString();
  // Either order of the labels is accepted. What matters is that "three" is gone and has left no
  // stray comma behind.
  EXPECT_TRUE(labels == "one,two" || labels == "two,one") << labels;
  EXPECT_EQ(Value(5), metadata_arg("thread_sort_index", "sort_index"));
  EXPECT_EQ(worker_id,
            *EventsNamed(trace, "thread_sort_index")[0]->FindIntKey("tid"));
  bool worker_named = false;
  for (const Value* event : EventsNamed(trace, "thread_name")) {
    if (*event->FindIntKey("tid") == worker_id) {
      EXPECT_EQ("flush_worker",
                *event->FindDictKey("args")->FindStringKey("name"));
      worker_named = true;
    }
  }
  EXPECT_TRUE(worker_named);
  EXPECT_TRUE(EventsNamed(trace, "trace_buffer_overflowed").empty());
  worker.Stop();
}

// With no process name, sort index or labels set, the entries for them are left out rather than
// written empty. This depends on TearDown() having reset what an earlier test set.
TEST_F(TraceLogFlushTest, AProcessWithoutLabelsGetsOnlyTheBasicMetadata) {
  Record();
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback());
  const std::vector<std::string> metadata = MetadataNames(output.Parse());
  ASSERT_LE(2u, metadata.size());
  EXPECT_EQ("num_cpus", metadata[0]);
  EXPECT_EQ("process_uptime_seconds", metadata[1]);
  // A subset, not an exact match, because there may be no thread name to report at all.
  EXPECT_THAT(std::set<std::string>(metadata.begin() + 2, metadata.end()),
              testing::IsSubsetOf({"thread_name"}));
}

TEST_F(TraceLogFlushTest, AFullBufferIsNotedInTheMetadata) {
  TraceLog* log = TraceLog::GetInstance();
  Record();
  log->SetTraceBufferForTesting(TraceBuffer::CreateTraceBufferVectorOfSize(2));
  // The 65th event takes the second and last chunk: recording stops.
  for (int i = 0; i < 65; ++i)
    AddEvent("filling", i);
  // Chunks hold 64 events: numbers 0 to 63 fill the first, and number 64 needs the second. The
  // buffer counts as full once no chunk is left to hand out, not when the last one is filled, so
  // 63 places stay unused.
  EXPECT_FALSE(log->IsEnabled());
  FlushOutput output;
  log->Flush(output.Callback());
  const Value trace = output.Parse();
  // The event that filled the buffer is kept as well, so this is 65 and not 64.
  EXPECT_EQ(65u, EventsNamed(trace, "filling").size());
  const std::vector<const Value*> overflowed =
      EventsNamed(trace, "trace_buffer_overflowed");
  ASSERT_EQ(1u, overflowed.size());
  const Value* at =
      overflowed[0]->FindDictKey("args")->FindKey("overflowed_at_ts");
  ASSERT_TRUE(at);
  EXPECT_LT(0.0, at->is_int() ? at->GetInt() : at->GetDouble());
}

TEST_F(TraceLogFlushTest, AFlushWhileRecordingGivesNothingAndAWarning) {
  Record();
  AddEvent("kept", 1);
  FlushOutput output;
  {
    // The capture covers just the flush, since ElementsAre demands exactly one line and would fail
    // on a message from elsewhere.
    base::mac::ScopedLogCapture capture;
    TraceLog::GetInstance()->Flush(output.Callback());
    EXPECT_THAT(capture.lines(),
                ElementsAre(HasSubstr(
                    "Ignored TraceLog::Flush called when tracing is enabled")));
  }
  // The caller still gets its final callback, with the same empty fragment as a flush of an empty
  // log, so code waiting for the end of a flush does not hang.
  EXPECT_THAT(output.fragments, ElementsAre(""));
  EXPECT_THAT(output.has_more_events, ElementsAre(false));
  // Nothing was lost.
  EXPECT_TRUE(TraceLog::GetInstance()->IsEnabled());
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput later;
  TraceLog::GetInstance()->Flush(later.Callback());
  EXPECT_EQ(1u, EventsNamed(later.Parse(), "kept").size());
}

TEST_F(TraceLogFlushTest, CancellingThrowsTheEventsAway) {
  TraceLog* log = TraceLog::GetInstance();
  Record();
  AddEvent("dropped", 1);
  FlushOutput output;
  // Stops the recording as well as discarding it, so no SetDisabled() is needed first. The
  // callback still receives one empty final fragment.
  log->CancelTracing(output.Callback());
  EXPECT_FALSE(log->IsEnabled());
  EXPECT_THAT(output.fragments, ElementsAre(""));
  EXPECT_THAT(output.has_more_events, ElementsAre(false));

  // The next recording starts with an empty buffer.
  Record();
  EXPECT_EQ(0u, log->GetStatus().event_count);
  AddEvent("new", 2);
  log->SetDisabled();
  FlushOutput next;
  log->Flush(next.Callback());
  const Value trace = next.Parse();
  EXPECT_TRUE(EventsNamed(trace, "dropped").empty());
  EXPECT_EQ(1u, EventsNamed(trace, "new").size());
}

TEST_F(TraceLogFlushTest,
       TheArgumentFilterStripsArgumentsUnlessAPredicateKeeps) {
  TraceLog* log = TraceLog::GetInstance();
  // The pass without a predicate has to come first: nothing in the loop takes the predicate off
  // again once it is set.
  for (const bool with_predicate : {false, true}) {
    SCOPED_TRACE(with_predicate);
    if (with_predicate) {
      log->SetArgumentFilterPredicate(
          BindRepeating([](const char*, const char* event_name,
                           ArgumentNameFilterPredicate*) {
            return std::string(event_name) == "with";
          }));
    }
    Record("enable-argument-filter");
    AddEvent("with", 1);
    AddEventWithoutArguments("without");
    log->SetDisabled();
    FlushOutput output;
    log->Flush(output.Callback());
    const Value trace = output.Parse();
    // The vector is a temporary, but the pointer taken from it leads into `trace`, which lives to
    // the end of the pass.
    const Value* with_args = EventsNamed(trace, "with")[0]->FindKey("args");
    if (with_predicate) {
      ASSERT_TRUE(with_args->is_dict());
      EXPECT_EQ(1, *with_args->FindIntKey("value"));
    } else {
      // The whole dictionary is replaced by a string, so the argument names disappear along with
      // their values.
      EXPECT_EQ(Value("__stripped__"), *with_args);
    }
    // An event without arguments is never offered to the predicate.
    EXPECT_EQ(Value(Value::Type::DICTIONARY),
              *EventsNamed(trace, "without")[0]->FindKey("args"));
  }
  // The default predicate refuses, which matches the first pass, where arguments were stripped
  // without a predicate being set.
  EXPECT_FALSE(TraceLog::DefaultArgumentFilterPredicate("c", "n", nullptr));
}

// A thread that does not run its flush task in time loses its chunk; the
// flush ends at the timeout, on the test thread's runner (whose clock the
// test moves), naming the thread.
TEST_F(TraceLogFlushTest,
       AThreadThatNeverAnswersIsWaitedForOnlyUntilTheTimeout) {
  auto runner = MakeRefCounted<TestMockTimeTaskRunner>();
  // Gives this thread a runner, so the flush waits instead of ending at once, and puts its timeout
  // on a clock that moves only when the test moves it.
  ThreadTaskRunnerHandle runner_handle(runner);
  Thread stuck("stuck_thread");
  ASSERT_TRUE(stuck.Start());
  Record();
  AddEvent("main", 1);
  RunOn(&stuck, BindOnce([] { AddEvent("stuck", 1); }));
  WaitableEvent release(WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  // Posted after the "stuck" event is in the thread's chunk and before the flush, so the flush's
  // task queues up behind a task that does not return until `release` is signalled.
  stuck.task_runner()->PostTask(
      FROM_HERE,
      BindOnce([](WaitableEvent* release) { release->Wait(); }, &release));
  TraceLog::GetInstance()->SetDisabled();

  FlushOutput output;
  base::mac::ScopedLogCapture capture;
  TraceLog::GetInstance()->Flush(output.Callback());
  // Together with the step of 1 ms below this pins the timeout at exactly 3000 ms: still waiting
  // at 2999, finished at 3000.
  runner->FastForwardBy(TimeDelta::FromMilliseconds(2999));
  EXPECT_FALSE(output.finished);
  runner->FastForwardBy(TimeDelta::FromMilliseconds(1));
  ASSERT_TRUE(output.finished);
  EXPECT_THAT(capture.lines(),
              ElementsAre(HasSubstr("The following threads haven't finished "
                                    "flush in time."),
                          "Thread: stuck_thread"));
  const Value trace = output.Parse();
  EXPECT_EQ(1u, EventsNamed(trace, "main").size());
  EXPECT_TRUE(EventsNamed(trace, "stuck").empty());

  // Its late answer belongs to a flush that is over.
  release.Signal();
  // The signal has to come first, or this would wait on a thread that is itself waiting. It
  // returns once the late flush task has run, so the count below is taken after that answer.
  stuck.FlushForTesting();
  stuck.Stop();
  EXPECT_EQ(0u, TraceLog::GetInstance()->GetStatus().event_count);
}

// Without a sequence to wait on, the flush ends at once; what the threads
// hold is lost, as after a timeout, and said so.
TEST_F(TraceLogFlushTest, AFlushFromAThreadWithoutARunnerEndsAtOnce) {
  Thread holder("holder_thread");
  ASSERT_TRUE(holder.Start());
  Record();
  // This thread runs no loop, so its event goes into the shared chunk. That one needs no handing
  // back, which is why "main" survives while "held" is lost.
  AddEvent("main", 1);
  RunOn(&holder, BindOnce([] { AddEvent("held", 1); }));
  TraceLog::GetInstance()->SetDisabled();

  FlushOutput output;
  {
    base::mac::ScopedLogCapture capture;
    TraceLog::GetInstance()->Flush(output.Callback());
    EXPECT_THAT(capture.lines(),
                ElementsAre(HasSubstr("without a sequenced task runner"),
                            "Thread: holder_thread"));
  }
  ASSERT_TRUE(output.finished);
  const Value trace = output.Parse();
  EXPECT_EQ(1u, EventsNamed(trace, "main").size());
  EXPECT_TRUE(EventsNamed(trace, "held").empty());

  // The next recording and flush work as ever.
  Record();
  RunOn(&holder, BindOnce([] { AddEvent("held_later", 1); }));
  // Its chunk comes back when it says it blocks its loop.
  RunOn(&holder, BindOnce([] {
    // Runs on the holder itself and while recording is still on. The flush that follows then finds
    // no chunk outstanding, so it finishes with the event included although there is still no
    // runner here to wait on.
    TraceLog::GetInstance()->SetCurrentThreadBlocksMessageLoop();
  }));
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput later;
  TraceLog::GetInstance()->Flush(later.Callback());
  ASSERT_TRUE(later.finished);
  EXPECT_EQ(1u, EventsNamed(later.Parse(), "held_later").size());
  holder.Stop();
}

// A thread that said it blocks its loop stores into the shared chunk, so a
// flush has no one to ask and ends at once, even on a sequence.
TEST_F(TraceLogFlushTest, AThreadThatBlocksItsLoopIsNotWaitedFor) {
  ScopedMainLoop main_loop;
  // The test thread has a loop as well and would otherwise fill a chunk of its own. The flush
  // would then wait for this loop, which the test does not run, and `finished` would still be
  // false below.
  TraceLog::GetInstance()->SetCurrentThreadBlocksMessageLoop();
  Thread blocking("blocking_thread");
  ASSERT_TRUE(blocking.Start());
  Record();
  RunOn(&blocking, BindOnce([] {
    TraceLog::GetInstance()->SetCurrentThreadBlocksMessageLoop();
    AddEvent("shared", 1);
  }));
  AddEvent("main", 1);
  TraceLog::GetInstance()->SetDisabled();
  FlushOutput output;
  TraceLog::GetInstance()->Flush(output.Callback());
  ASSERT_TRUE(output.finished);
  const Value trace = output.Parse();
  EXPECT_EQ(1u, EventsNamed(trace, "shared").size());
  EXPECT_EQ(1u, EventsNamed(trace, "main").size());
  blocking.Stop();
}

// The comma is written in front of a fragment, and not for the first one, so the buffer needs no
// knowledge of which fragment is last.
TEST(TraceResultBufferTest, FragmentsAreJoinedIntoOneArray) {
  std::vector<std::string> pieces;
  TraceResultBuffer buffer;
  buffer.SetOutputCallback(
      BindRepeating([](std::vector<std::string>* pieces,
                       const std::string& piece) { pieces->push_back(piece); },
                    &pieces));
  buffer.Start();
  buffer.AddFragment("A");
  buffer.AddFragment("B");
  buffer.Finish();
  EXPECT_THAT(pieces, ElementsAre("[", "A", ",", "B", "]"));

  // Started again, it opens a new array.
  TraceResultBuffer::SimpleOutput output;
  buffer.SetOutputCallback(output.GetCallback());
  // Start() must forget that fragments were added before; if it did not, the new array would begin
  // "[,{}".
  buffer.Start();
  buffer.AddFragment("{}");
  buffer.Finish();
  EXPECT_EQ("[{}]", output.json_output);
}

}  // namespace
}  // namespace trace_event
}  // namespace base
