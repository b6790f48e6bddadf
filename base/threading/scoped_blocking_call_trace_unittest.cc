// The trace spans of the blocking-call and thread-restriction scopes.
//
// This executable defines the trace log's two add-event entry points itself
// and records what reaches them, so the library's own definitions (which
// hand events to the trace log) are not linked in. Were they ever needed
// for another reason, the link would fail on the duplicate definitions
// rather than let these tests pass without looking at anything.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/threading/thread_restrictions.h"
#include "base/trace_event/category_registry.h"
#include "base/trace_event/trace_event.h"

namespace base {
namespace {

// Trace events and observer calls, in the order they happened: "B name
// file_name=... function_name=...", "E name", "started", "ended".
std::vector<std::string> g_log;

std::string ArgText(const trace_event::TraceArguments& args, size_t i) {
  std::string text = std::string(" ") + args.names()[i] + "=";
  if (args.types()[i] != TRACE_VALUE_TYPE_STRING)
    return text + "<type " + std::to_string(args.types()[i]) + ">";
  return text +
         (args.values()[i].as_string ? args.values()[i].as_string : "<null>");
}

}  // namespace
}  // namespace base

namespace trace_event_internal {

base::trace_event::TraceEventHandle AddTraceEventFromMacro(
    char phase,
    const base::trace_event::TraceCategory* category,
    const char* name,
    const char* scope,
    uint64_t id,
    uint64_t bind_id,
    base::trace_event::TraceArguments* args,
    unsigned int flags) {
  std::string entry = std::string(1, phase) + " " + name;
  if (category !=
      base::trace_event::CategoryRegistry::GetCategoryByName("base")) {
    entry += " <not in base>";
  }
  for (size_t i = 0; args && i < args->size(); ++i)
    entry += base::ArgText(*args, i);
  base::g_log.push_back(entry);
  return base::trace_event::TraceEventHandle();
}

void UpdateTraceEventDurationFromMacro(
    const base::trace_event::TraceCategory* category,
    const char* name,
    base::trace_event::TraceEventHandle handle) {
  base::g_log.push_back(std::string("update ") + name);
}

}  // namespace trace_event_internal

namespace base {
namespace {

using trace_event::CategoryRegistry;
using trace_event::TraceCategory;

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
  void SetUp() override {
    g_log.clear();
    SetBlockingObserverForCurrentThread(&observer_);
  }
  void TearDown() override {
    ClearBlockingObserverForCurrentThread();
    CategoryRegistry::ResetForTesting();
  }

  static void SetBaseState(uint8_t state) {
    CategoryRegistry::GetCategoryByName("base")->set_state(state);
  }

  const Location location_{"ReadFile", "base/files/file_util_posix.cc", 42,
                           nullptr};
  LoggingObserver observer_;
};

TEST_F(BlockingCallTraceTest, ScopesAreSpansInsideTheirBookkeeping) {
  SetBaseState(TraceCategory::ENABLED_FOR_RECORDING);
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

TEST_F(BlockingCallTraceTest, EveryUseOfTheCategoryTurnsTheSpansOn) {
  struct {
    uint8_t state;
    bool traced;
  } cases[] = {
      {0, false},
      {TraceCategory::ENABLED_FOR_RECORDING, true},
      {TraceCategory::ENABLED_FOR_EXPORT, true},
      {TraceCategory::ENABLED_FOR_FILTERING, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    g_log.clear();
    SetBaseState(c.state);
    { ScopedBlockingCall call(location_, BlockingType::MAY_BLOCK); }
    EXPECT_EQ(g_log.size(), c.traced ? 4u : 2u);
  }
}

TEST_F(BlockingCallTraceTest, EachEndTestsTheCategoryAgain) {
  {
    ScopedBlockingCall opened_while_off(location_, BlockingType::MAY_BLOCK);
    SetBaseState(TraceCategory::ENABLED_FOR_RECORDING);
  }
  {
    ScopedBlockingCall closed_while_off(location_, BlockingType::MAY_BLOCK);
    SetBaseState(0);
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

TEST_F(BlockingCallTraceTest, ThreadRestrictionScopesAreSpans) {
  SetBaseState(TraceCategory::ENABLED_FOR_RECORDING);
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

  g_log.clear();
  SetBaseState(0);
  { ScopedAllowBlocking allow_blocking(site); }
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
}  // namespace base
