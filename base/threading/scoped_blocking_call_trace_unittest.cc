// The trace spans of the blocking-call and thread-restriction scopes, as
// the trace log receives them: its add-event and close hooks record each
// event while "base" is recorded, and a filter records what it is shown
// while "base" is only filtered.

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/threading/thread_restrictions.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_filter.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace {

using trace_event::TraceConfig;
using trace_event::TraceEvent;
using trace_event::TraceLog;

// Trace events and observer calls, in the order they happened: "B name
// file_name=... function_name=...", "E name", "started", "ended".
std::vector<std::string> g_log;

// The text starts with the phase character, so a begin event reads "B name" and an end event "E
// name", followed by " arg=value" for each argument in the order the event holds them.
std::string EventText(const TraceEvent& event) {
  std::string entry = std::string(1, event.phase()) + " " + event.name();
  // The category is compared by content. An event from elsewhere gets a marker, which makes the
  // exact comparisons in the tests fail instead of letting it pass as a "base" event.
  if (strcmp(event.category_name(), "base") != 0)
    entry += " <not in base>";
  for (size_t i = 0; i < event.arg_size(); ++i) {
    entry += std::string(" ") + event.arg_name(i) + "=";
    // The argument value is a union, so it may be read as a string only when its type says so. For
    // another type the type number is logged instead.
    if (event.arg_type(i) != TRACE_VALUE_TYPE_STRING) {
      entry += "<type " + std::to_string(event.arg_type(i)) + ">";
      continue;
    }
    // Appending a null char pointer to a std::string is undefined, so a null value gets its own
    // text.
    const char* value = event.arg_value(i).as_string;
    entry += value ? value : "<null>";
  }
  return entry;
}

// Add-event hook that RecordBase installs. It turns the event into text at once, so the log never
// keeps a pointer to the event.
void RecordAddedEvent(TraceEvent* event,
                      bool thread_will_flush,
                      trace_event::TraceEventHandle* handle) {
  // Ending a recording adds the process's metadata events; these tests
  // look at the spans alone.
  if (event->phase() == TRACE_EVENT_PHASE_METADATA)
    return;
  g_log.push_back(EventText(*event));
}

// Close hook that RecordBase installs. None of the expected lists holds an "update" entry, so a
// span closed through this hook, rather than by an "E" event of its own, fails the comparison.
void RecordClosedEvent(const unsigned char* category_group_enabled,
                       const char* name,
                       trace_event::TraceEventHandle handle,
                       int thread_id,
                       bool explicit_timestamps,
                       const TimeTicks& now,
                       const ThreadTicks& thread_now,
                       int64_t thread_instruction_now) {
  g_log.push_back(std::string("update ") + name);
}

// Logs what it is shown with a "filtered " prefix, which tells these entries apart from those of
// RecordAddedEvent. Returning false rejects the event after it has been logged.
class RecordingFilter : public trace_event::TraceEventFilter {
 public:
  bool FilterTraceEvent(const TraceEvent& event) const override {
    g_log.push_back("filtered " + EventText(event));
    return false;
  }
};

// The predicate name is ignored, so whatever name the config uses yields a RecordingFilter.
std::unique_ptr<trace_event::TraceEventFilter> MakeRecordingFilter(
    const std::string& predicate_name) {
  return std::make_unique<RecordingFilter>();
}

// Writes to the same g_log as the trace hooks, which is what lets a test check the order of
// observer calls relative to the spans.
class LoggingObserver : public BlockingObserver {
 public:
  void BlockingStarted(BlockingType type) override {
    g_log.push_back("started");
  }
  void BlockingTypeUpgraded() override { g_log.push_back("upgraded"); }
  void BlockingEnded() override { g_log.push_back("ended"); }
};

class BlockingCallTraceTest : public testing::Test {
 protected:
  // g_log is global and outlives each test, so entries from an earlier test have to be dropped
  // here.
  void SetUp() override {
    g_log.clear();
    SetBlockingObserverForCurrentThread(&observer_);
  }
  // The observer is a fixture member and must be unregistered before the fixture goes away.
  // Tracing is switched off here because a test may end while still recording, and the hooks are
  // removed only after that.
  void TearDown() override {
    ClearBlockingObserverForCurrentThread();
    TraceLog::GetInstance()->SetDisabled(TraceLog::RECORDING |
                                         TraceLog::FILTERING);
    TraceLog::GetInstance()->SetAddTraceEventOverrides(nullptr, nullptr,
                                                       nullptr);
    TraceLog::ResetForTesting();
  }

  // The hooks go in before recording is enabled, so that no event of the recording can miss them.
  static void RecordBase() {
    TraceLog::GetInstance()->SetAddTraceEventOverrides(
        &RecordAddedEvent, nullptr, &RecordClosedEvent);
    TraceLog::GetInstance()->SetEnabled(TraceConfig("base", ""),
                                        TraceLog::RECORDING);
  }
  // The factory is set before filtering is enabled, so that it is in place when the config's
  // "record" predicate needs a filter. Only FILTERING is enabled, so nothing is recorded.
  static void FilterBase() {
    TraceLog::GetInstance()->SetFilterFactoryForTesting(&MakeRecordingFilter);
    TraceLog::GetInstance()->SetEnabled(
        TraceConfig(
            StringPiece("{\"event_filters\":[{\"filter_predicate\":\"record\","
                        "\"included_categories\":[\"base\"]}]}")),
        TraceLog::FILTERING);
  }
  // Turns off both modes, so it serves after RecordBase and FilterBase alike.
  static void StopTracing() {
    TraceLog::GetInstance()->SetDisabled(TraceLog::RECORDING |
                                         TraceLog::FILTERING);
  }

  // A fixed location rather than FROM_HERE gives the spans known argument strings. The line
  // number, 42, does not appear in the expected text.
  const Location location_{"ReadFile", "base/files/file_util_posix.cc", 42,
                           nullptr};
  LoggingObserver observer_;
};

// Each scope stands in a block of its own, so both are outermost and both reach the observer. The
// expected order puts the span inside the notification pair: "started" comes before "B" and "E"
// before "ended".
TEST_F(BlockingCallTraceTest, ScopesAreSpansInsideTheirBookkeeping) {
  RecordBase();
  { ScopedBlockingCall call(location_, BlockingType::MAY_BLOCK); }
  {
    ScopedBlockingCallWithBaseSyncPrimitives wait(location_,
                                                  BlockingType::MAY_BLOCK);
  }
  EXPECT_EQ(g_log,
            (std::vector<std::string>{
                "started",
                "B ScopedBlockingCall file_name=base/files/file_util_posix.cc"
                " function_name=ReadFile",
                "E ScopedBlockingCall",
                "ended",
                "started",
                "B ScopedBlockingCallWithBaseSyncPrimitives"
                " file_name=base/files/file_util_posix.cc"
                " function_name=ReadFile",
                "E ScopedBlockingCallWithBaseSyncPrimitives",
                "ended",
            }));
}

// The second call runs after StopTracing and leaves just "started" and "ended", so the observer is
// told whether or not tracing is on.
TEST_F(BlockingCallTraceTest, AFilteredCategoryShowsTheSpansToItsFilters) {
  FilterBase();
  { ScopedBlockingCall call(location_, BlockingType::MAY_BLOCK); }
  StopTracing();
  { ScopedBlockingCall call(location_, BlockingType::MAY_BLOCK); }
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "started",
                       "filtered B ScopedBlockingCall file_name=base/files/"
                       "file_util_posix.cc function_name=ReadFile",
                       "filtered E ScopedBlockingCall",
                       "ended",
                       "started",
                       "ended",
                   }));
}

// A scope does not remember whether its begin event was emitted. The first one opens with tracing
// off and closes with it on, giving an "E" without a "B". The second does the reverse, and relies
// on the recording that the first block left running.
TEST_F(BlockingCallTraceTest, EachEndTestsTheCategoryAgain) {
  {
    ScopedBlockingCall opened_while_off(location_, BlockingType::MAY_BLOCK);
    RecordBase();
  }
  {
    ScopedBlockingCall closed_while_off(location_, BlockingType::MAY_BLOCK);
    StopTracing();
  }
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "started",
                       "E ScopedBlockingCall",
                       "ended",
                       "started",
                       "B ScopedBlockingCall file_name=base/files/"
                       "file_util_posix.cc function_name=ReadFile",
                       "ended",
                   }));
}

// The scopes are destroyed in reverse order of declaration, so the "E" entries mirror the "B"
// entries. No "started" or "ended" is expected, although the fixture's observer is registered.
TEST_F(BlockingCallTraceTest, ThreadRestrictionScopesAreSpans) {
  RecordBase();
  const Location site("Unregister", "base/task/task_queue_impl.cc", 7, nullptr);
  {
    ScopedAllowBlocking allow_blocking(site);
    ScopedAllowBaseSyncPrimitivesOutsideBlockingScope allow_waits(site);
    ScopedAllowIO allow_io(site);
  }
  const std::string args =
      " file_name=base/task/task_queue_impl.cc function_name=Unregister";
  EXPECT_EQ(g_log,
            (std::vector<std::string>{
                "B ScopedAllowBlocking" + args,
                "B ScopedAllowBaseSyncPrimitivesOutsideBlockingScope" + args,
                "B ScopedAllowIO" + args,
                "E ScopedAllowIO",
                "E ScopedAllowBaseSyncPrimitivesOutsideBlockingScope",
                "E ScopedAllowBlocking",
            }));

  // The log is cleared before tracing stops, so the final check also relies on RecordAddedEvent
  // dropping the metadata events that ending a recording adds.
  g_log.clear();
  StopTracing();
  { ScopedAllowBlocking allow_blocking(site); }
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
}  // namespace base
