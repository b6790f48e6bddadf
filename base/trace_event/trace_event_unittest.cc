/*
 * Exercises the trace macros from the emitting statement to the trace log. EmitEveryForm is the
 * shared workload: it runs with its category off, with the category's state set by hand, and in a
 * real recording whose events are caught by hooks. The counter shows whether macro arguments were
 * evaluated, and the two string lists show what the log handed to the hooks. These globals outlive
 * a test, so a test that reads them resets them first.
 */
#include "base/trace_event/trace_event.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {
namespace {

int g_evaluated = 0;
// The side effect is the point: each evaluation of a macro argument leaves a trace in the counter.
int Evaluated() {
  return ++g_evaluated;
}

// Runs every statement form once.
void EmitEveryForm() {
  int object = 0;
  TRACE_EVENT0("base", "Scoped0");
  TRACE_EVENT1("base", "Scoped1", "a", Evaluated());
  TRACE_EVENT2("base", "Scoped2", "a", Evaluated(), "b", Evaluated());
  TRACE_EVENT_WITH_FLOW1(
      "base", "Flow", &object,
      TRACE_EVENT_FLAG_FLOW_OUT | TRACE_EVENT_FLAG_HAS_LOCAL_ID, "queue",
      Evaluated());
  TRACE_EVENT_BEGIN2("base", "Begin", "file_name", "f.cc", "n", Evaluated());
  TRACE_EVENT_END0("base", "Begin");
  TRACE_EVENT_INSTANT1("base", "Instant", TRACE_EVENT_SCOPE_THREAD, "d",
                       Evaluated() * 0.5);
  TRACE_COUNTER1("base", "Counter", Evaluated());
  TRACE_EVENT_OBJECT_CREATED_WITH_ID("base", "Object", &object);
  TRACE_EVENT_OBJECT_DELETED_WITH_ID("base", "Object", &object);
  TRACE_EVENT_NESTABLE_ASYNC_BEGIN0("base", "Async", &object);
  TRACE_EVENT_NESTABLE_ASYNC_END0("base", "Async", &object);
}

class TraceEventTest : public testing::Test {
 protected:
  // Tests here set the state of process-wide categories directly, and the test for off categories
  // needs "base" to start off.
  void TearDown() override { CategoryRegistry::ResetForTesting(); }
};

TEST_F(TraceEventTest, BuiltInCategoriesResolveToTheirFixedEntries) {
  // As static assertions these also prove that the lookup works at compile time.
  static_assert(BuiltinCategories::Find("base") == 8);
  static_assert(BuiltinCategories::Find("log") == 73);
  EXPECT_EQ(CategoryRegistry::GetCategoryByName("log"),
            RX_TRACE_CATEGORY("log"));
  EXPECT_EQ(CategoryRegistry::GetCategoryByName("renderer"),
            RX_TRACE_CATEGORY("renderer"));
}

TEST_F(TraceEventTest, OffCategoriesEvaluateNothing) {
  g_evaluated = 0;
  EmitEveryForm();
  EXPECT_EQ(0, g_evaluated);
  EXPECT_FALSE(TRACE_EVENT_CATEGORY_ENABLED("base"));
  // Starts true so that the false checked below must have been written by the macro.
  bool enabled = true;
  TRACE_EVENT_CATEGORY_GROUP_ENABLED("base", &enabled);
  EXPECT_FALSE(enabled);
}

TEST_F(TraceEventTest, OnCategoriesBuildTheirArgumentsOnce) {
  TraceCategory* base = CategoryRegistry::GetCategoryByName("base");
  // Set on the category alone, without enabling the trace log: this state is what the macros test
  // before they evaluate arguments.
  base->set_state(TraceCategory::ENABLED_FOR_RECORDING);
  g_evaluated = 0;
  EmitEveryForm();
  // Scoped1, Flow, Begin, Instant and Counter evaluate one argument each and Scoped2 two, so 5 + 2
  // = 7. An argument evaluated twice would raise the sum.
  EXPECT_EQ(7, g_evaluated);
}

// What reached the trace log: phase, name and flags of each event.
std::vector<std::string> g_added;

// The log passes an event that lives only for this call, so its fields are copied into text and
// the pointer is not kept.
void KeepAdded(TraceEvent* event, bool, TraceEventHandle* handle) {
  g_added.push_back(std::string(1, event->phase()) + " " + event->name() + " " +
                    std::to_string(event->flags()) + " " +
                    std::to_string(event->arg_size()));
  // A zero chunk_seq means a handle without an event, so a nonzero one makes this look like an
  // added event.
  handle->chunk_seq = 1;
}

std::vector<std::string> g_closed;

void KeepClosed(const unsigned char*,
                const char* name,
                TraceEventHandle,
                int,
                bool,
                const TimeTicks&,
                const ThreadTicks&,
                int64_t) {
  g_closed.push_back(name);
}

TEST_F(TraceEventTest, RecordedCategoriesHandEveryStatementToTheTraceLog) {
  TraceLog* log = TraceLog::GetInstance();
  g_added.clear();
  g_closed.clear();
  // Hooked before recording starts. While the add hook is set, the log gives it each recorded
  // event and returns without storing the event in its buffer.
  log->SetAddTraceEventOverrides(&KeepAdded, nullptr, &KeepClosed);
  log->SetEnabled(TraceConfig("base", ""), TraceLog::RECORDING);
  EmitEveryForm();
  // Unhooked first: ending the recording adds the metadata events.
  log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
  log->SetDisabled();
  // A scoped statement adds one X entry when it starts, and its end goes to the other hook. An
  // explicit begin and end are two separate adds, B and E.
  EXPECT_EQ(g_added, (std::vector<std::string>{
                         "X Scoped0 0 0",
                         "X Scoped1 0 1",
                         "X Scoped2 0 2",
                         "X Flow 2304 1",
                         "B Begin 0 2",
                         "E Begin 0 0",
                         "I Instant 8 1",
                         "C Counter 0 1",
                         "N Object 2 0",
                         "D Object 2 0",
                         "b Async 2 0",
                         "e Async 2 0",
                     }));
  // The scopes close in reverse order as the function returns.
  EXPECT_EQ(g_closed, (std::vector<std::string>{"Flow", "Scoped2", "Scoped1",
                                                "Scoped0"}));
}

// Filtering alone counts as a use of the category but not as recording, which is where the two
// macros differ; export satisfies both.
TEST_F(TraceEventTest, TheTwoTestsUseTheirMasks) {
  TraceCategory* base = CategoryRegistry::GetCategoryByName("base");
  struct Case {
    uint8_t state;
    bool any_use;
    bool recording;
  } cases[] = {
      {0, false, false},
      {TraceCategory::ENABLED_FOR_RECORDING, true, true},
      {TraceCategory::ENABLED_FOR_EXPORT, true, true},
      {TraceCategory::ENABLED_FOR_FILTERING, true, false},
  };
  for (const Case& c : cases) {
    // The cast makes a failure message show a number; a uint8_t would print as a character.
    SCOPED_TRACE(static_cast<int>(c.state));
    base->set_state(c.state);
    EXPECT_EQ(c.any_use, TRACE_EVENT_CATEGORY_ENABLED("base"));
    EXPECT_EQ(c.recording, TRACE_EVENT_CATEGORY_ENABLED_FOR_RECORDING("base"));
  }
}

}  // namespace
}  // namespace trace_event
}  // namespace base
