#include "base/trace_event/blame_context.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/strings/stringprintf.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {
namespace {

using ::testing::ElementsAre;

// Every event the trace log is given, as "<phase> <name> <scope> <id>
// <flags>", followed by the JSON of its first argument when it has one.
std::vector<std::string> g_events;

void KeepEvent(TraceEvent* event, bool, TraceEventHandle*) {
  std::string line = StringPrintf(
      "%c %s %s 0x%llx %u", event->phase(), event->name(),
      event->scope() ? event->scope() : "-", event->id(), event->flags());
  if (event->arg_size()) {
    line += std::string(" ") + event->arg_name(0) + "=";
    event->arg_value(0).AppendAsJSON(event->arg_type(0), &line);
  }
  g_events.push_back(line);
}

const char kCategory[] = "blame_context_test";

void Record() {
  TraceLog::GetInstance()->SetEnabled(TraceConfig(kCategory, ""),
                                      TraceLog::RECORDING);
}

// The events come through the add-event hook; the test thread has a
// sequenced runner, where the contexts' enabled calls are posted.
class BlameContextTest : public testing::Test {
 protected:
  BlameContextTest()
      : runner_(MakeRefCounted<TestSimpleTaskRunner>()),
        runner_handle_(runner_) {
    g_events.clear();
    TraceLog::GetInstance()->SetAddTraceEventOverrides(&KeepEvent, nullptr,
                                                       nullptr);
  }
  ~BlameContextTest() override {
    TraceLog* log = TraceLog::GetInstance();
    log->SetDisabled();
    log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
    TraceLog::ResetForTesting();
  }

  scoped_refptr<TestSimpleTaskRunner> runner_;
  SequencedTaskRunnerHandle runner_handle_;
};

TEST_F(BlameContextTest, ALifeOfEventsWithTheParentInEverySnapshot) {
  Record();
  BlameContext parent(kCategory, "FrameBlame", "Frame", "frame", 0xff, nullptr);
  parent.Initialize();
  EXPECT_TRUE(parent.WasInitialized());
  {
    BlameContext child(kCategory, "WorkerBlame", "Worker", "worker", 0x42,
                       &parent);
    child.Initialize();
    child.Enter();
    child.Leave();
  }
  EXPECT_THAT(
      g_events,
      ElementsAre("N Frame frame 0xff 2", "O Frame frame 0xff 2 snapshot={}",
                  "N Worker worker 0x42 2",
                  "O Worker worker 0x42 2 snapshot={\"parent\":{\"id_ref\":"
                  "\"0xff\",\"scope\":\"frame\"}}",
                  "( WorkerBlame worker 0x42 2", ") WorkerBlame worker 0x42 2",
                  "D Worker worker 0x42 2"));
}

TEST_F(BlameContextTest, NothingIsRecordedWhileTheCategoryIsOff) {
  BlameContext context(kCategory, "Blame", "Thing", "things", 1, nullptr);
  // Before initialisation nothing is known of the category either.
  context.Enter();
  context.Initialize();
  context.Enter();
  context.Leave();
  context.TakeSnapshot();
  EXPECT_TRUE(g_events.empty());
  // A context never initialised goes without a word.
  { BlameContext unused(kCategory, "Blame", "Thing", "things", 2, nullptr); }
  EXPECT_TRUE(g_events.empty());
}

TEST_F(BlameContextTest,
       EachStartOfTracingTakesASnapshotOnTheContextsSequence) {
  TraceLog* log = TraceLog::GetInstance();
  auto context = std::make_unique<BlameContext>(kCategory, "Blame", "Thing",
                                                "t", 7, nullptr);
  context->Initialize();
  EXPECT_TRUE(log->HasAsyncEnabledStateObserver(context.get()));
  Record();
  EXPECT_TRUE(g_events.empty());
  runner_->RunPendingTasks();
  EXPECT_THAT(g_events, ElementsAre("O Thing t 0x7 2 snapshot={}"));
  log->SetDisabled();

  // Gone before its task runs: the task does nothing.
  g_events.clear();
  Record();
  BlameContext* const raw = context.get();
  context.reset();
  EXPECT_FALSE(log->HasAsyncEnabledStateObserver(raw));
  runner_->RunPendingTasks();
  EXPECT_THAT(g_events, ElementsAre("D Thing t 0x7 2"));
}

// A queue's tasks run inside its blame context: entered before the task,
// left after it. The thread runs a sequence manager instead of the
// fixture's runner.
TEST(BlameContextQueueTest, AQueueEntersItsContextAroundEachTask) {
  g_events.clear();
  TraceLog* log = TraceLog::GetInstance();
  log->SetAddTraceEventOverrides(&KeepEvent, nullptr, nullptr);
  auto sequence_manager =
      sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
          MessagePump::Create(MessagePumpType::DEFAULT),
          sequence_manager::SequenceManager::Settings::Builder().Build());
  scoped_refptr<sequence_manager::TaskQueue> queue =
      sequence_manager->CreateTaskQueue(
          sequence_manager::TaskQueue::Spec("blamed_tq"));
  sequence_manager->SetDefaultTaskRunner(queue->GetTaskRunner());

  Record();
  {
    BlameContext context(kCategory, "QueueBlame", "Queue", "queues", 3,
                         nullptr);
    context.Initialize();
    queue->SetBlameContext(&context);
    g_events.clear();
    RunLoop run_loop;
    queue->GetTaskRunner()->PostTask(FROM_HERE,
                                     BindOnce(
                                         [](OnceClosure quit) {
                                           g_events.push_back("task");
                                           std::move(quit).Run();
                                         },
                                         run_loop.QuitClosure()));
    run_loop.Run();
    EXPECT_THAT(g_events, ElementsAre("( QueueBlame queues 0x3 2", "task",
                                      ") QueueBlame queues 0x3 2"));
    // A queue shut down lets go of its context, which may then go.
    queue->ShutdownTaskQueue();
  }
  log->SetDisabled();
  log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
  sequence_manager.reset();
  TraceLog::ResetForTesting();
}

}  // namespace
}  // namespace trace_event
}  // namespace base
