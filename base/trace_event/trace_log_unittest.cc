/*
 * Drives the process-wide trace log from the outside: a test switches recording or filtering on
 * with a configuration, adds events directly through small helpers, and then looks at the returned
 * handles, the buffer status, captured log lines or a memory dump. The handle ties the steps
 * together, since it is what finds an event again and what closes a complete event. All tests
 * share one log, so the fixture's teardown switches both modes off, clears the hooks and resets
 * it. Observers on a test's stack have to come off the list before the test returns, and static
 * records such as the filters' are cleared by the tests that use them.
 */
#include "base/trace_event/trace_log.h"

#include <string.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/logging.h"
#include "base/mac/log_capture_for_testing.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"
#include "base/time/time_override.h"
#include "base/trace_event/category_registry.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/thread_instruction_count.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_category.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_filter.h"

namespace base {
namespace trace_event {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

int CurrentThreadId() {
  return static_cast<int>(PlatformThread::CurrentId());
}

// Looks the category up by name and registers it if the name is new. The result points at the
// category's state byte and is also what the trace log's add and close calls take to identify the
// category.
const unsigned char* Category(const char* name) {
  return TraceLog::GetCategoryGroupEnabled(name);
}

// Reads the state byte as it is at this moment: 0 means off, otherwise it is a combination of the
// ENABLED_FOR bits. Asking about an unknown name registers it, just as Category() does.
uint8_t StateOf(const char* name) {
  return *Category(name);
}

// Goes straight to the trace log without testing the category's state first, so events of a
// switched-off category reach it too. An event that is not stored comes back as a handle whose
// chunk_seq is 0. The timestamp is taken here and the event carries no arguments, scope or id.
TraceEventHandle Add(const char* category,
                     const char* name,
                     char phase = TRACE_EVENT_PHASE_INSTANT,
                     unsigned int flags = TRACE_EVENT_FLAG_NONE,
                     unsigned long long bind_id = 0) {
  return TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
      phase, Category(category), name, nullptr, 0, bind_id, CurrentThreadId(),
      TimeTicksNowIgnoringOverride(), nullptr, flags);
}

// Called while recording is already on, this merges the categories into the running configuration
// instead of starting a new recording. The default options leave the record mode at
// record-until-full.
void Record(const std::string& categories,
            const std::string& options = std::string()) {
  TraceLog::GetInstance()->SetEnabled(TraceConfig(categories, options),
                                      TraceLog::RECORDING);
}

// False for a null handle, for an event whose chunk was recycled, and for one whose buffer has
// been replaced. The tests use it to tell whether an event was kept and whether the old buffer is
// still in use.
bool Found(TraceEventHandle handle) {
  return TraceLog::GetInstance()->GetEventByHandle(handle) != nullptr;
}

// Every test starts with a fresh trace log and every category off.
class TraceLogTest : public testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that returns early does not leave recording,
  // filters or hooks on for the next one. The modes go off while the log still exists in its old
  // state, and the reset comes last.
  void TearDown() override {
    TraceLog* log = TraceLog::GetInstance();
    log->SetDisabled(TraceLog::RECORDING | TraceLog::FILTERING);
    log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
    TraceLog::ResetForTesting();
  }
};

// Counts what it is told.
class CountingObserver : public TraceLog::EnabledStateObserver {
 public:
  // Counts calls, not switches: an observer that is on the list twice adds two for one switch.
  void OnTraceLogEnabled() override { ++enabled; }
  void OnTraceLogDisabled() override { ++disabled; }
  int enabled = 0;
  int disabled = 0;
};

TEST_F(TraceLogTest, CategoriesAreResolvedOnceAndGetTheCurrentState) {
  // The same address comes back from both sides, so the caller gets the registry's own state byte
  // and not a copy. That is why a pointer obtained once keeps showing later switches.
  EXPECT_EQ(CategoryRegistry::GetCategoryByName("base")->state_ptr(),
            Category("base"));
  // Read before the name is first looked up. The two lookups that follow must add one entry
  // between them; if the name were registered already, the count would not move.
  const size_t used = CategoryRegistry::GetUsedCountForTesting();
  const unsigned char* fresh = Category("trace_log_test.fresh");
  EXPECT_EQ(fresh, Category("trace_log_test.fresh"));
  EXPECT_EQ(used + 1, CategoryRegistry::GetUsedCountForTesting());
  EXPECT_STREQ("trace_log_test.fresh", TraceLog::GetCategoryGroupName(fresh));

  // A category made while recording gets its state at once.
  Record("trace_log_test.*");
  // StateOf() registers this name during the call, so its state has to be worked out from the
  // configuration in force. The category below existed before recording began and had its byte
  // updated by the switch instead; both match the wildcard.
  EXPECT_EQ(TraceCategory::ENABLED_FOR_RECORDING,
            StateOf("trace_log_test.made_while_on"));
  EXPECT_EQ(TraceCategory::ENABLED_FOR_RECORDING,
            StateOf("trace_log_test.fresh"));
  EXPECT_EQ(0, StateOf("base"));
  TraceLog::GetInstance()->SetDisabled();
  EXPECT_EQ(0, StateOf("trace_log_test.fresh"));
}

TEST_F(TraceLogTest, MetadataIsRecordedWhateverTheConfigurationSays) {
  Record("-*");
  // "-*" excludes every category by name, and "base" is off as a result, yet the metadata category
  // records as long as recording is on.
  EXPECT_EQ(TraceCategory::ENABLED_FOR_RECORDING,
            *CategoryRegistry::kCategoryMetadata->state_ptr());
  EXPECT_EQ(0, StateOf("base"));
  TraceLog::GetInstance()->SetDisabled();
  EXPECT_EQ(0, *CategoryRegistry::kCategoryMetadata->state_ptr());
}

TEST_F(TraceLogTest, EnableDisableCyclesCountRecordingsAndTellObservers) {
  TraceLog* log = TraceLog::GetInstance();
  CountingObserver observer;
  // The log may have observers of its own, so the counts below are compared with this number and
  // not with zero.
  const size_t observers_before = log->GetObserverCountForTest();
  log->AddEnabledStateObserver(&observer);
  // The list does not weed out duplicates: the second call adds a second entry, which is called
  // separately.
  log->AddEnabledStateObserver(&observer);
  EXPECT_TRUE(log->HasEnabledStateObserver(&observer));
  EXPECT_EQ(observers_before + 2, log->GetObserverCountForTest());
  // -1 stands for "not recording now", before the first recording as well as between two of them.
  EXPECT_EQ(-1, log->GetNumTracesRecorded());

  Record("base");
  EXPECT_EQ(1, log->GetNumTracesRecorded());
  EXPECT_EQ(1, trace_event_internal::GetNumTracesRecorded());
  // One switch and two list entries for the same observer make two calls.
  EXPECT_EQ(2, observer.enabled);
  // Enabling again while on merges and tells no one.
  Record("toplevel");
  EXPECT_EQ(2, observer.enabled);
  EXPECT_TRUE(log->GetCurrentTraceConfig().IsCategoryGroupEnabled("toplevel"));
  EXPECT_TRUE(log->GetCurrentTraceConfig().IsCategoryGroupEnabled("base"));

  log->SetDisabled();
  EXPECT_EQ(-1, log->GetNumTracesRecorded());
  EXPECT_EQ(2, observer.disabled);
  // Disabling what is off does nothing.
  log->SetDisabled();
  EXPECT_EQ(2, observer.disabled);
  // Switching off drops the merged categories: the configuration reads like a default one again,
  // so the next recording does not inherit "toplevel".
  EXPECT_EQ(TraceConfig().ToString(), log->GetCurrentTraceConfig().ToString());

  // One call takes out both entries, which brings the count back to where it began. The recording
  // started below therefore leaves the observer at 2.
  log->RemoveEnabledStateObserver(&observer);
  EXPECT_FALSE(log->HasEnabledStateObserver(&observer));
  EXPECT_EQ(observers_before, log->GetObserverCountForTest());
  Record("base");
  // The number goes on from the earlier recording although -1 was shown in between. It is 2 and
  // not 3 because the merge with "toplevel" did not count as a recording.
  EXPECT_EQ(2, log->GetNumTracesRecorded());
  EXPECT_EQ(2, observer.enabled);
}

// Switches tracing from inside the notification.
class SwitchingObserver : public TraceLog::EnabledStateObserver {
 public:
  // Runs in the middle of a switch. If these calls took effect, the disable would lead to
  // OnTraceLogDisabled(), whose enable would lead back here, and the round would not end.
  void OnTraceLogEnabled() override {
    TraceLog::GetInstance()->SetDisabled();
    TraceLog::GetInstance()->SetEnabled(TraceConfig("other", ""),
                                        TraceLog::RECORDING);
  }
  void OnTraceLogDisabled() override {
    TraceLog::GetInstance()->SetEnabled(TraceConfig("base", ""),
                                        TraceLog::RECORDING);
  }
};

TEST_F(TraceLogTest, SwitchingFromAnObserverIsIgnored) {
  TraceLog* log = TraceLog::GetInstance();
  // The log takes ownership, so nothing is left on the test's stack and there is no removal to do
  // at the end.
  log->AddOwnedEnabledStateObserver(std::make_unique<SwitchingObserver>());
  Record("base");
  EXPECT_TRUE(log->IsEnabled());
  // "other" would show up here if the enable made inside the notification had been merged. After
  // the switch-off below, the log staying off shows the same for the enable made in
  // OnTraceLogDisabled().
  EXPECT_FALSE(log->GetCurrentTraceConfig().IsCategoryGroupEnabled("other"));
  log->SetDisabled();
  EXPECT_FALSE(log->IsEnabled());
}

// Takes itself off the list and puts another observer on it when told.
class ReplacingObserver : public TraceLog::EnabledStateObserver {
 public:
  explicit ReplacingObserver(TraceLog::EnabledStateObserver* next)
      : next_(next) {}
  // Removes and adds entries while the log is still going through its observers. The count is
  // raised first, so it shows one call even though the observer is gone from the list afterwards.
  void OnTraceLogEnabled() override {
    ++enabled;
    TraceLog::GetInstance()->RemoveEnabledStateObserver(this);
    TraceLog::GetInstance()->AddEnabledStateObserver(next_);
  }
  void OnTraceLogDisabled() override {}
  int enabled = 0;

 private:
  // Not owned. This class puts it on the list but does not take it off again, so whoever passes it
  // in has to remove it before it is destroyed.
  TraceLog::EnabledStateObserver* const next_;
};

// Takes another observer off the list before that one's turn.
class RemovingObserver : public TraceLog::EnabledStateObserver {
 public:
  explicit RemovingObserver(TraceLog::EnabledStateObserver* victim)
      : victim_(victim) {}
  // Has an effect on the current round only if the victim comes later in the list than this
  // observer; a victim told earlier has already had its call.
  void OnTraceLogEnabled() override {
    TraceLog::GetInstance()->RemoveEnabledStateObserver(victim_);
  }
  void OnTraceLogDisabled() override {}

 private:
  TraceLog::EnabledStateObserver* const victim_;
};

// Observers are told with no observer lock held, from a copy of the list.
TEST_F(TraceLogTest, ObserversMayChangeTheListWhileTheyAreTold) {
  TraceLog* log = TraceLog::GetInstance();
  CountingObserver next;
  CountingObserver removed;
  ReplacingObserver replacing(&next);
  RemovingObserver removing(&removed);
  // The order of these three calls matters, as observers are told in the order they were added:
  // `removing` has to get its turn before `removed` does.
  log->AddEnabledStateObserver(&replacing);
  log->AddEnabledStateObserver(&removing);
  log->AddEnabledStateObserver(&removed);
  Record("base");
  EXPECT_EQ(1, replacing.enabled);
  EXPECT_FALSE(log->HasEnabledStateObserver(&replacing));
  // Taken off before its turn: not told.
  EXPECT_EQ(0, removed.enabled);
  // Put on during the round: told from the next switch on.
  EXPECT_EQ(0, next.enabled);
  EXPECT_TRUE(log->HasEnabledStateObserver(&next));
  log->SetDisabled();
  // The switch-off is the first round that begins with `next` on the list, so it gets this call
  // without ever having heard of the start.
  EXPECT_EQ(1, next.disabled);
  // `replacing` took itself off and `removed` was taken off during the round. These two are still
  // listed and live on this stack, so they have to go before the function returns.
  log->RemoveEnabledStateObserver(&next);
  log->RemoveEnabledStateObserver(&removing);
}

TEST_F(TraceLogTest, FilteringAloneKeepsTheBufferAndTellsNoObserver) {
  TraceLog* log = TraceLog::GetInstance();
  Record("base");
  const TraceEventHandle handle = Add("base", "kept");
  ASSERT_TRUE(Found(handle));
  CountingObserver observer;
  log->AddEnabledStateObserver(&observer);
  // Filtering is added as a second mode next to the running recording. The observer was registered
  // after recording began, so a call of either kind could come only from the filter switches.
  log->SetEnabled(TraceConfig(StringPiece(
                      "{\"event_filters\":[{\"filter_predicate\":\"x\"}]}")),
                  TraceLog::FILTERING);
  EXPECT_EQ(0, observer.enabled);
  EXPECT_TRUE(Found(handle));
  // Both bits are set: switching filtering on did not replace the recording mode.
  EXPECT_EQ(TraceLog::RECORDING | TraceLog::FILTERING, log->enabled_modes());
  // The configuration shows exactly the filters in force.
  EXPECT_EQ(1u, log->GetCurrentTraceConfig().event_filters().size());
  // The argument limits the switch to one mode. Recording goes on, so the observer hears nothing
  // and the buffer stays readable.
  log->SetDisabled(TraceLog::FILTERING);
  EXPECT_EQ(0, observer.disabled);
  EXPECT_TRUE(Found(handle));
  log->RemoveEnabledStateObserver(&observer);
}

TEST_F(TraceLogTest, ANewRecordingKeepsTheBufferUnlessItsOptionsOrSizeChange) {
  TraceLog* log = TraceLog::GetInstance();
  Record("base");
  const TraceEventHandle first = Add("base", "first");
  log->SetDisabled();
  // Same options, no size: the events stay.
  Record("base");
  EXPECT_TRUE(Found(first));
  // Enabling while on never replaces the buffer.
  Record("base", "record-continuously");
  EXPECT_TRUE(Found(first));
  // The options belong to the buffer in use. A merge leaves the buffer alone, so the mode it asked
  // for is not taken over and record-until-full stays in force.
  EXPECT_EQ(static_cast<unsigned>(TraceLog::kInternalRecordUntilFull),
            log->trace_options());
  log->SetDisabled();
  // Other options: a new buffer.
  Record("base", "record-continuously");
  // The log was off this time and the mode differs from the one in force, which together bring a
  // new buffer. The handle into the old one finds nothing.
  EXPECT_FALSE(Found(first));
  const TraceEventHandle second = Add("base", "second");
  log->SetDisabled();
  // A size in events always starts a new buffer.
  log->SetEnabled(
      TraceConfig(StringPiece("{\"record_mode\":\"record-continuously\","
                              "\"trace_buffer_size_in_events\":640}")),
      TraceLog::RECORDING);
  // The mode is the same as in the recording before, so the size by itself is what replaced the
  // buffer.
  EXPECT_FALSE(Found(second));
  // 640 events are 10 chunks of 64, so nothing is lost to rounding.
  EXPECT_EQ(640u, log->GetStatus().event_capacity);
}

TEST_F(TraceLogTest, TheRecordModeChoosesTheBuffer) {
  TraceLog* log = TraceLog::GetInstance();
  // The sizes are in chunks of 64 events. A size given in events is divided down to whole chunks:
  // 128 / 64 gives 2, while 63 / 64 gives 0, and a size of no chunks falls back to the 4000 of the
  // default mode.
  struct {
    const char* config;
    unsigned int options;
    size_t chunks;
  } kCases[] = {
      {"{}", TraceLog::kInternalRecordUntilFull, 4000},
      {"{\"record_mode\":\"record-continuously\"}",
       TraceLog::kInternalRecordContinuously, 1000},
      {"{\"record_mode\":\"trace-to-console\"}",
       TraceLog::kInternalEchoToConsole, 256},
      {"{\"record_mode\":\"record-as-much-as-possible\"}",
       TraceLog::kInternalRecordAsMuchAsPossible, 8000000},
      {"{\"enable_argument_filter\":true,\"trace_buffer_size_in_events\":63}",
       TraceLog::kInternalRecordUntilFull |
           TraceLog::kInternalEnableArgumentFilter,
       4000},
      {"{\"trace_buffer_size_in_events\":128}",
       TraceLog::kInternalRecordUntilFull, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.config);
    const TraceConfig config{StringPiece(c.config)};
    // Checks the translation by itself first. The start below then has to arrive at the same
    // options by way of the log.
    EXPECT_EQ(c.options, TraceLog::GetInternalOptionsFromTraceConfig(config));
    // Options unlike every case's, so that each start makes its buffer.
    log->SetEnabled(TraceConfig("", "trace-to-console,enable-argument-filter"),
                    TraceLog::RECORDING);
    // Needed between the two starts: enabling while on would merge the case into the running
    // recording and keep the buffer made for the options above.
    log->SetDisabled();
    log->SetEnabled(config, TraceLog::RECORDING);
    EXPECT_EQ(c.options, log->trace_options());
    // For the last case this is 2 * 64 = 128 events. The count of 0 that follows shows that no
    // chunk has been taken from the new buffer yet.
    EXPECT_EQ(c.chunks * 64, log->GetStatus().event_capacity);
    EXPECT_EQ(0u, log->GetStatus().event_count);
    log->SetDisabled();
  }
}

// Looks for the 65th event in the second chunk (after the metadata events
// that ending the recording stored there) while it is told that the buffer
// filled.
class FullBufferObserver : public TraceLog::EnabledStateObserver {
 public:
  void OnTraceLogEnabled() override {}
  // Called once the add that filled the buffer has released it, so the lookups below can go
  // through the trace log as from any other caller. The name is copied into a string, which keeps
  // it after the buffer is replaced.
  void OnTraceLogDisabled() override {
    // Replaces the empty initial value, so a failure tells "called but found nothing" from "not
    // called at all".
    name_seen = "<not filled>";
    TraceEventHandle handle;
    // Sequence numbers begin at 1, as 0 marks a null handle, while chunk indexes begin at 0. The
    // second chunk taken from a new buffer is therefore sequence 2 at index 1.
    handle.chunk_seq = 2;
    handle.chunk_index = 1;
    // Goes through all the slots because metadata events share this chunk. Slots without an event
    // are skipped, and if several other events were found the last name would win.
    for (unsigned i = 0; i < TraceBufferChunk::kTraceBufferChunkSize; ++i) {
      handle.event_index = i;
      TraceEvent* event = TraceLog::GetInstance()->GetEventByHandle(handle);
      if (event && event->name() && event->phase() != 'M')
        name_seen = event->name();
    }
  }
  std::string name_seen;
};

TEST_F(TraceLogTest, AFullVectorStopsRecordingAfterTheEventThatFilledIt) {
  TraceLog* log = TraceLog::GetInstance();
  Record("base");
  // Swapped in after recording has started, as starting installs a buffer of its own. Two chunks
  // hold 128 events, but the buffer counts as full as soon as its last chunk is taken.
  log->SetTraceBufferForTesting(TraceBuffer::CreateTraceBufferVectorOfSize(2));
  FullBufferObserver observer;
  log->AddEnabledStateObserver(&observer);

  std::vector<TraceEventHandle> handles;
  for (int i = 0; i < 64; ++i)
    handles.push_back(Add("base", "first chunk"));
  // 64 events fill the first chunk exactly. The second has not been asked for, so the buffer is
  // not full yet.
  EXPECT_TRUE(log->IsEnabled());
  EXPECT_FALSE(log->BufferIsFull());
  // The 65th takes the second chunk, which fills the buffer: it is still
  // stored, and the observers hear of it only once the add let go of it.
  handles.push_back(Add("base", "sixty-fifth"));
  // Recording has been switched off by the add itself; the test did not call SetDisabled(). The
  // buffer is kept, so all 65 handles can still be looked up.
  EXPECT_FALSE(log->IsEnabled());
  EXPECT_TRUE(log->BufferIsFull());
  EXPECT_EQ("sixty-fifth", observer.name_seen);
  for (const TraceEventHandle& handle : handles)
    EXPECT_TRUE(Found(handle));
  // Nothing after it.
  EXPECT_EQ(0, StateOf("base"));
  // The late add returns a handle equal to a default one in its sequence number, which means that
  // nothing was stored.
  EXPECT_EQ(TraceEventHandle().chunk_seq, Add("base", "late").chunk_seq);
  log->RemoveEnabledStateObserver(&observer);

  // Recording starts again with a new buffer.
  Record("base", "record-continuously");
  EXPECT_TRUE(log->IsEnabled());
  EXPECT_FALSE(log->BufferIsFull());
}

TEST_F(TraceLogTest, TheRingRecyclesItsOldestChunk) {
  TraceLog* log = TraceLog::GetInstance();
  Record("base", "record-continuously");
  // Two chunks are the smallest ring in which one chunk can be recycled while the other keeps its
  // events.
  log->SetTraceBufferForTesting(TraceBuffer::CreateTraceBufferRingBuffer(2));
  std::vector<TraceEventHandle> handles;
  // 192 events need three chunks. Event 128 is the first that finds both taken, and the ring gives
  // it the chunk of events 0 to 63.
  for (int i = 0; i < 64 * 3; ++i)
    handles.push_back(Add("base", "e"));
  EXPECT_TRUE(log->IsEnabled());
  // The first chunk's events were recycled for the third.
  for (int i = 0; i < 64; ++i)
    EXPECT_FALSE(Found(handles[i])) << i;
  // handles[0] and handles[128] refer to the same place in the ring. The sequence number in the
  // handle tells the old use of the chunk from the new one, so the first is not found and the
  // second is.
  for (int i = 64; i < 64 * 3; ++i)
    EXPECT_TRUE(Found(handles[i])) << i;
}

TEST_F(TraceLogTest, CompleteEventsAreClosedThroughTheirHandles) {
  TraceLog* log = TraceLog::GetInstance();
  Record("base");
  // A complete event is stored when it begins and has no duration yet. The handle is what lets the
  // close below find it and fill in the durations.
  const TraceEventHandle handle =
      Add("base", "span", TRACE_EVENT_PHASE_COMPLETE);
  // Burn some thread time between the two ends.
  volatile uint64_t sink = 0;
  // Measures thread time, not wall time, so the loop has to do work and could not simply sleep.
  // Writing to the volatile variable keeps the compiler from removing that work.
  const ThreadTicks start = ThreadTicksNowIgnoringOverride();
  while (ThreadTicksNowIgnoringOverride() - start <
         TimeDelta::FromMicroseconds(50))
    sink = sink + 1;
  log->UpdateTraceEventDuration(Category("base"), "span", handle);
  const TraceEvent* event = log->GetEventByHandle(handle);
  ASSERT_TRUE(event);
  EXPECT_GE(event->duration().InMicroseconds(), 0);
  // The marker would still be there if the close had set only the wall-clock duration.
  EXPECT_NE(TraceEvent::kNoDuration,
            event->thread_duration().ToInternalValue());
  EXPECT_FALSE(event->thread_timestamp().is_null());
  std::string json;
  event->AppendAsJSON(&json, ArgumentFilterPredicate());
  EXPECT_THAT(json, HasSubstr(",\"dur\":"));
  EXPECT_THAT(json, HasSubstr(",\"tdur\":"));

  // Events that take no thread time.
  const TraceEventHandle explicit_time =
      Add("base", "x", TRACE_EVENT_PHASE_COMPLETE,
          TRACE_EVENT_FLAG_EXPLICIT_TIMESTAMP);
  EXPECT_TRUE(
      log->GetEventByHandle(explicit_time)->thread_timestamp().is_null());
  // This call is given a process id and no thread id, and no flags.
  const TraceEventHandle other_process = log->AddTraceEventWithProcessId(
      'I', Category("base"), "p", nullptr, 0, 4321, nullptr, 0);
  const TraceEvent* process_event = log->GetEventByHandle(other_process);
  // The process id travels in the field that otherwise holds the thread id. The flag, which the
  // call sets by itself, tells a reader how to take the number.
  EXPECT_EQ(4321, process_event->thread_id());
  EXPECT_TRUE(process_event->flags() & TRACE_EVENT_FLAG_HAS_PROCESS_ID);
  EXPECT_TRUE(process_event->thread_timestamp().is_null());

  // A null handle or a stale one changes nothing.
  log->UpdateTraceEventDuration(Category("base"), "span", TraceEventHandle());
  EXPECT_FALSE(Found(TraceEventHandle()));
}

TEST_F(TraceLogTest, BindIdsOfLocalFlowsAreMadeUniqueToTheProcess) {
  TraceLog* log = TraceLog::GetInstance();
  log->SetProcessID(1);
  // Worked out from process id 1 set above, with the product wrapping at 64 bits. Mangling is an
  // exclusive or with this value, so id 0 gives the value itself and id 5 gives it with 5 mixed
  // in.
  const uint64_t hash = (1ull ^ 0xcbf29ce484222325ull) * 0x100000001b3ull;
  EXPECT_EQ(hash, log->MangleEventId(0));
  EXPECT_EQ(hash ^ 5, log->MangleEventId(5));
  Record("base");
  // The three events differ only in their flags. A bind id is mangled when the event is part of a
  // flow and its id is marked as local; the second event lacks the local mark and the third lacks
  // the flow, so both keep 0x1234.
  const TraceEventHandle local =
      Add("base", "flow", 'X',
          TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT |
              TRACE_EVENT_FLAG_HAS_LOCAL_ID,
          0x1234);
  const TraceEventHandle global =
      Add("base", "flow", 'X',
          TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT, 0x1234);
  const TraceEventHandle not_a_flow =
      Add("base", "flow", 'X', TRACE_EVENT_FLAG_HAS_LOCAL_ID, 0x1234);
  EXPECT_EQ(0x1234 ^ hash, log->GetEventByHandle(local)->bind_id());
  EXPECT_EQ(0x1234u, log->GetEventByHandle(global)->bind_id());
  EXPECT_EQ(0x1234u, log->GetEventByHandle(not_a_flow)->bind_id());

  // No flags are passed, so the one checked below is set by the call itself. The id of 77 is
  // stored as given.
  const TraceEventHandle bound = log->AddTraceEventWithBindId(
      'X', Category("base"), "b", nullptr, 0, 77, nullptr, 0);
  EXPECT_EQ(77u, log->GetEventByHandle(bound)->bind_id());
  EXPECT_TRUE(log->GetEventByHandle(bound)->flags() &
              TRACE_EVENT_FLAG_HAS_BIND_ID);
}

TEST_F(TraceLogTest, TimestampsAreReducedByTheOffset) {
  TraceLog* log = TraceLog::GetInstance();
  Record("base");
  // A fixed time keeps the clock out of the result: 100 s less the offset of 40 s must be stored
  // as exactly 60 s.
  const TimeTicks at = TimeTicks() + TimeDelta::FromSeconds(100);
  log->SetTimeOffset(TimeDelta::FromSeconds(40));
  const TraceEventHandle handle = log->AddTraceEventWithThreadIdAndTimestamp(
      'I', Category("base"), "t", nullptr, 0, CurrentThreadId(), at, nullptr,
      0);
  EXPECT_EQ(TimeTicks() + TimeDelta::FromSeconds(60),
            log->GetEventByHandle(handle)->timestamp());
}

// Keeps events whose name begins with its letter; counts what it sees.
class LetterFilter : public TraceEventFilter {
 public:
  explicit LetterFilter(char letter) : letter_(letter) {}
  // Writes the visit down before deciding, so rejected events are listed too. An event named
  // "apple" seen by the filter for 'b' adds "b:apple" and returns false.
  bool FilterTraceEvent(const TraceEvent& event) const override {
    seen.push_back(std::string(1, letter_) + ":" + event.name());
    return event.name()[0] == letter_;
  }
  // Adds entries such as "a:end fa/banana", so the closes land in the same list as the adds and
  // their order can be compared.
  void EndEvent(const char* category_name,
                const char* event_name) const override {
    seen.push_back(std::string(1, letter_) + ":end " + category_name + "/" +
                   event_name);
  }
  // Static because the filters are made by a factory and belong to the trace log, which leaves the
  // test with no object to ask. All instances share the list, and it outlives a single test.
  static inline std::vector<std::string> seen;

 private:
  const char letter_;
};

// A name of one letter makes a filter. For other names the null result plays the part of a factory
// that does not know the predicate.
std::unique_ptr<TraceEventFilter> MakeLetterFilter(const std::string& name) {
  if (name.size() != 1)
    return nullptr;
  return std::make_unique<LetterFilter>(name[0]);
}

// Takes the filter objects as JSON text, separated by commas and without the outer brackets. The
// joined string is a temporary, which lives until the configuration has been built from it.
TraceConfig FilterConfig(const std::string& filters) {
  return TraceConfig(StringPiece("{\"event_filters\":[" + filters + "]}"));
}

TEST_F(TraceLogTest, FilteredCategoriesAreOfferedToEveryFilterOfTheirBitmap) {
  TraceLog* log = TraceLog::GetInstance();
  LetterFilter::seen.clear();
  // Has to be set before filtering is switched on, because that is when the filters are made.
  log->SetFilterFactoryForTesting(&MakeLetterFilter);
  base::mac::ScopedLogCapture capture;
  log->SetEnabled(
      FilterConfig(
          "{\"filter_predicate\":\"a\",\"included_categories\":[\"fa\"]},"
          "{\"filter_predicate\":\"nonesuch\",\"included_categories\":"
          "[\"fa\"]},"
          "{\"filter_predicate\":\"b\",\"included_categories\":[\"fa\","
          "\"fb\"]}"),
      TraceLog::FILTERING);
  EXPECT_THAT(capture.lines(), ElementsAre("Unknown trace filter nonesuch"));
  EXPECT_EQ(TraceCategory::ENABLED_FOR_FILTERING, StateOf("fa"));
  // A filter's bit is its position in the configuration. "fa" is named by filters 0, 1 and 2,
  // which gives 0b111; the unknown filter makes no object but keeps its place, so the third one
  // does not move up.
  EXPECT_EQ(0b111u,
            CategoryRegistry::GetCategoryByName("fa")->enabled_filters());
  EXPECT_EQ(TraceCategory::ENABLED_FOR_FILTERING, StateOf("fb"));
  // "fb" is named by the third filter alone, which is bit 2.
  EXPECT_EQ(0b100u,
            CategoryRegistry::GetCategoryByName("fb")->enabled_filters());
  EXPECT_EQ(0, StateOf("base"));

  // Only filtered, not recorded: offered, then dropped.
  EXPECT_EQ(0u, Add("fa", "apple").chunk_seq);
  // The first filter already keeps "apple", yet the second is asked as well: the answers are
  // combined only after all have been heard.
  EXPECT_THAT(LetterFilter::seen, ElementsAre("a:apple", "b:apple"));

  // With recording on, an event either filter keeps is recorded.
  Record("fa");
  EXPECT_EQ(TraceCategory::ENABLED_FOR_RECORDING |
                TraceCategory::ENABLED_FOR_FILTERING,
            StateOf("fa"));
  LetterFilter::seen.clear();
  // "banana" is refused by the filter for 'a' and kept by the one for 'b', and one yes is enough.
  // Neither letter fits "cherry".
  const TraceEventHandle kept = Add("fa", "banana", 'X');
  const TraceEventHandle dropped = Add("fa", "cherry");
  EXPECT_TRUE(Found(kept));
  EXPECT_EQ(0u, dropped.chunk_seq);
  log->UpdateTraceEventDuration(Category("fa"), "banana", kept);
  // The close is passed to both filters, including the one that had refused the event. Nothing
  // closes "cherry", whose handle is null.
  EXPECT_THAT(LetterFilter::seen,
              ElementsAre("a:banana", "b:banana", "a:cherry", "b:cherry",
                          "a:end fa/banana", "b:end fa/banana"));
}

TEST_F(TraceLogTest, OnlyThe32FirstFilterConfigurationsCount) {
  // Builds 33 filters, numbered 0 to 32, each with a category of its own. A category's state thus
  // tells whether the filter at that position was taken in.
  std::string filters;
  for (int i = 0; i < 33; ++i) {
    if (i)
      filters += ",";
    filters += "{\"filter_predicate\":\"z\",\"included_categories\":[\"f" +
               std::to_string(i) + "\"]}";
  }
  TraceLog::GetInstance()->SetFilterFactoryForTesting(&MakeLetterFilter);
  TraceLog::GetInstance()->SetEnabled(FilterConfig(filters),
                                      TraceLog::FILTERING);
  EXPECT_EQ(TraceCategory::ENABLED_FOR_FILTERING, StateOf("f31"));
  EXPECT_EQ(0, StateOf("f32"));
  // Filter 31 has the top bit of a 32-bit mask, so there is no bit left for filter 32. The literal
  // is unsigned because the shift reaches the bit that would be the sign.
  EXPECT_EQ(1u << 31,
            CategoryRegistry::GetCategoryByName("f31")->enabled_filters());
  EXPECT_EQ(0, StateOf("f32"));
}

TEST_F(TraceLogTest, TheAllowListFilterKeepsOnlyItsNames) {
  base::mac::ScopedLogCapture capture;
  TraceLog::GetInstance()->SetEnabled(
      FilterConfig("{\"filter_predicate\":\"event_whitelist_predicate\","
                   "\"included_categories\":[\"base\"],\"filter_args\":"
                   "{\"event_name_whitelist\":[\"A\",\"B\"]}},"
                   "{\"filter_predicate\":\"event_whitelist_predicate\","
                   "\"included_categories\":[\"toplevel\"]}"),
      TraceLog::FILTERING);
  // With filtering alone even a kept event is dropped, so recording has to be on for Found() to
  // show what the filter decided.
  Record("base,toplevel");
  EXPECT_TRUE(Found(Add("base", "A")));
  EXPECT_TRUE(Found(Add("base", "B")));
  EXPECT_FALSE(Found(Add("base", "C")));
  // Without its list the filter keeps nothing, and says so.
  EXPECT_FALSE(Found(Add("toplevel", "A")));
  // One line for the whole test: the "base" filter has its list and logs nothing, and the
  // "toplevel" filter logs once. The line names the missing argument.
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_THAT(capture.lines()[0], HasSubstr("event_name_whitelist"));
}

TEST_F(TraceLogTest, TheHeapProfilerFilterMirrorsScopesOntoThePseudoStack) {
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  ASSERT_TRUE(tracker);
  // The stack belongs to the current thread and may hold frames already, so the checks below are
  // relative to this depth.
  const size_t depth = tracker->tracked_stack().size();
  TraceLog* log = TraceLog::GetInstance();
  log->SetEnabled(FilterConfig("{\"filter_predicate\":"
                               "\"heap_profiler_predicate\","
                               "\"included_categories\":[\"base\"]}"),
                  TraceLog::FILTERING);
  Record("base");

  // Capture off: every event is kept and the stack is left alone.
  EXPECT_TRUE(Found(Add("base", "off", 'B')));
  EXPECT_EQ(depth, tracker->tracked_stack().size());

  // The begin event added above pushed nothing, so the depth still equals the starting one when
  // capture goes on.
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::PSEUDO_STACK);
  Add("base", "begin", 'B');
  ASSERT_EQ(depth + 1, tracker->tracked_stack().size());
  EXPECT_STREQ("begin",
               static_cast<const char*>(tracker->tracked_stack().back().value));
  // A complete event has no separate end event: the add pushes its name and closing it through the
  // handle pops it again. The depth goes from +1 to +2 and back to +1.
  const TraceEventHandle complete = Add("base", "complete", 'X');
  EXPECT_EQ(depth + 2, tracker->tracked_stack().size());
  log->UpdateTraceEventDuration(Category("base"), "complete", complete);
  EXPECT_EQ(depth + 1, tracker->tracked_stack().size());
  Add("base", "begin", 'E');
  EXPECT_EQ(depth, tracker->tracked_stack().size());
  // A copied name is not pushed, and its close pops nothing either: the
  // enclosing frame stays until its own end. No emitter copies names, so
  // the copy flag comes with a direct add.
  Add("base", "pushed", 'B');
  const TraceEventHandle copied =
      Add("base", "copied", 'X', TRACE_EVENT_FLAG_COPY);
  const TraceEventHandle inner = Add("base", "inner", 'X');
  // "pushed" and "inner" make two frames, and "copied" adds none. Had it been pushed, this would
  // be three.
  EXPECT_EQ(depth + 2, tracker->tracked_stack().size());
  log->UpdateTraceEventDuration(Category("base"), "inner", inner);
  log->UpdateTraceEventDuration(Category("base"), "copied", copied);
  // Closing "inner" took one frame off and closing "copied" took none, so the frame left on top
  // must be "pushed".
  ASSERT_EQ(depth + 1, tracker->tracked_stack().size());
  EXPECT_STREQ("pushed",
               static_cast<const char*>(tracker->tracked_stack().back().value));
  Add("base", "pushed", 'E');
  EXPECT_EQ(depth, tracker->tracked_stack().size());

  // A complete event begun while capture was off pushed nothing, so its
  // close pops nothing when capture is on by then.
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::DISABLED);
  // Stored while capture is off, so the stack has no frame for it; the close further down comes
  // when capture is on.
  const TraceEventHandle early = Add("base", "early", 'X');
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::PSEUDO_STACK);
  Add("base", "outer", 'B');
  log->UpdateTraceEventDuration(Category("base"), "early", early);
  // If the close of "early" popped a frame it would take "outer", which it does not belong to, and
  // the depth would be back at the start.
  EXPECT_EQ(depth + 1, tracker->tracked_stack().size());
  Add("base", "outer", 'E');
  EXPECT_EQ(depth, tracker->tracked_stack().size());
  // The capture mode belongs to the tracker and not to the trace log, so the test puts it back
  // itself.
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::DISABLED);
}

// Emits an event from inside the trace log.
class ReentrantFilter : public TraceEventFilter {
 public:
  // Adds to the category being filtered, while the outer add is still in progress. Without a guard
  // the inner add would come back to this filter and recurse without end.
  bool FilterTraceEvent(const TraceEvent& event) const override {
    inner = Add("base", "inner");
    return true;
  }
  static inline TraceEventHandle inner;
};

TEST_F(TraceLogTest, EventsFromInsideTheTraceLogAreDropped) {
  TraceLog* log = TraceLog::GetInstance();
  log->SetFilterFactoryForTesting(
      [](const std::string&) -> std::unique_ptr<TraceEventFilter> {
        return std::make_unique<ReentrantFilter>();
      });
  log->SetEnabled(FilterConfig("{\"filter_predicate\":\"r\","
                               "\"included_categories\":[\"base\"]}"),
                  TraceLog::FILTERING);
  Record("base");
  // A default handle already has sequence 0, so 0 would prove nothing if the filter had not run.
  // The 99 has to be overwritten by the null handle of the refused inner add.
  ReentrantFilter::inner.chunk_seq = 99;
  EXPECT_TRUE(Found(Add("base", "outer")));
  EXPECT_EQ(0u, ReentrantFilter::inner.chunk_seq);
  // The guard is down again afterwards.
  EXPECT_TRUE(Found(Add("base", "after")));
}

// What the hooks were given.
std::vector<std::string> g_hooked;

// Stands in for storing the event, so its name is written down during the call. The second word
// tells whether the adding thread has a chunk of its own or uses the shared one.
void HookAdd(TraceEvent* event,
             bool thread_will_flush,
             TraceEventHandle* handle) {
  g_hooked.push_back(std::string("add ") + event->name() +
                     (thread_will_flush ? " local" : " shared"));
  // A made-up number that the trace log has to pass on unchanged: it should come out of the add
  // and appear again in HookUpdate().
  handle->chunk_seq = 42;
}

void HookUpdate(const unsigned char* category,
                const char* name,
                TraceEventHandle handle,
                int thread_id,
                bool explicit_timestamps,
                const TimeTicks& now,
                const ThreadTicks& thread_now,
                int64_t thread_instruction_now) {
  g_hooked.push_back(std::string("update ") + name + " " +
                     std::to_string(handle.chunk_seq));
}

TEST_F(TraceLogTest, OverrideHooksTakeOverAddingAndClosing) {
  TraceLog* log = TraceLog::GetInstance();
  g_hooked.clear();
  // Just the add and the update are replaced; the hook between them stays null.
  log->SetAddTraceEventOverrides(&HookAdd, nullptr, &HookUpdate);
  Record("base");
  const TraceEventHandle handle = Add("base", "hooked", 'X');
  EXPECT_EQ(42u, handle.chunk_seq);
  log->UpdateTraceEventDuration(Category("base"), "hooked", handle);
  EXPECT_THAT(g_hooked, ElementsAre("add hooked shared", "update hooked 42"));
  // The hook took the event instead of the buffer, so no chunk was taken from it.
  EXPECT_EQ(0u, log->GetStatus().event_count);

  // The scoped event resolves its own category, whatever came before it.
  g_hooked.clear();
  { trace_event_internal::ScopedCachedCategoryEvent off("not.recorded", "a"); }
  { trace_event_internal::ScopedCachedCategoryEvent on("base", "b"); }
  // Each scoped event ends at its closing brace, which is where the update comes from. The first
  // category is off and gives neither an add nor an update, so the list holds just the two calls
  // of the second.
  EXPECT_THAT(g_hooked, ElementsAre("add b shared", "update b 42"));
}

TEST_F(TraceLogTest, EchoWritesColouredIndentedLinesWithDurations) {
  TraceLog* log = TraceLog::GetInstance();
  // The echoed lines begin with the thread's name, so it is fixed before the first event.
  PlatformThread::SetName("echo_main");
  base::mac::ScopedLogCapture capture;
  Record("base", "trace-to-console");
  const TraceEventHandle outer = Add("base", "outer", 'X');
  Add("base", "inner", 'B');
  Add("base", "inner", 'E');
  log->UpdateTraceEventDuration(Category("base"), "outer", outer);
  // An end whose begin was never seen: no duration, nothing popped.
  Add("base", "stray", 'E');
  Add("base", "again", 'B');
  log->SetDisabled();

  // One line for each add and one for the close of "outer". The begin and end of "inner" are
  // indented by one bar because "outer" is open around them, and the two closing lines carry a
  // duration.
  ASSERT_EQ(6u, capture.lines().size());
  EXPECT_EQ("echo_main: \x1b[0;31mouter[base]\x1b[0;m", capture.lines()[0]);
  EXPECT_EQ("echo_main: \x1b[0;31m| inner[base]\x1b[0;m", capture.lines()[1]);
  EXPECT_THAT(
      capture.lines()[2],
      testing::MatchesRegex("echo_main: \x1b\\[0;31m\\| inner\\[base\\] "
                            "\\([0-9]+\\.[0-9]{3} ms\\)\x1b\\[0;m"));
  EXPECT_THAT(capture.lines()[3],
              testing::MatchesRegex("echo_main: \x1b\\[0;31mouter\\[base\\] "
                                    "\\([0-9]+\\.[0-9]{3} ms\\)\x1b\\[0;m"));
  EXPECT_EQ("echo_main: \x1b[0;31mstray[base]\x1b[0;m", capture.lines()[4]);
  // No bar in front: the stray end left the nesting where it was, and the pairs before it were all
  // closed.
  EXPECT_EQ("echo_main: \x1b[0;31magain[base]\x1b[0;m", capture.lines()[5]);
}

TEST_F(TraceLogTest, EachThreadNameGetsTheNextOfSixColours) {
  base::mac::ScopedLogCapture capture;
  Record("base", "trace-to-console");
  // All alive at once, so that no thread id is reused; each takes its turn.
  std::mutex mutex;
  std::condition_variable turn_changed;
  int turn = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 7; ++i) {
    // The number is captured by value because the loop goes on changing its own copy. The rest is
    // shared by reference and stays alive until the threads have been joined.
    threads.emplace_back([i, &mutex, &turn_changed, &turn] {
      PlatformThread::SetName(("colour" + std::to_string(i)).c_str());
      std::unique_lock<std::mutex> lock(mutex);
      // Puts the events in the order 0 to 6 whatever order the threads start in. The lock is still
      // held during the add, and the turn moves on after the line is out.
      turn_changed.wait(lock, [&] { return turn == i; });
      Add("base", "tick");
      ++turn;
      turn_changed.notify_all();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  TraceLog::GetInstance()->SetDisabled();
  ASSERT_EQ(7u, capture.lines().size());
  for (int i = 0; i < 7; ++i) {
    // The colours go from 31 to 36 and then start over: thread 5 gets 5 % 6 + 1 = 6, and thread 6
    // gets 6 % 6 + 1 = 1, the same as thread 0.
    EXPECT_EQ("colour" + std::to_string(i) + ": \x1b[0;3" +
                  std::to_string(i % 6 + 1) + "mtick[base]\x1b[0;m",
              capture.lines()[i]);
  }
}

TEST_F(TraceLogTest, AThreadsNamesAreJoinedOnceEach) {
  base::mac::ScopedLogCapture capture;
  Record("base", "trace-to-console");
  // The names change between events of the same thread. The second name is appended to the first,
  // and going back to "A" adds nothing as it is already in the list.
  std::thread thread([] {
    PlatformThread::SetName("A");
    Add("base", "one");
    PlatformThread::SetName("B");
    Add("base", "two");
    PlatformThread::SetName("A");
    Add("base", "three");
  });
  thread.join();
  TraceLog::GetInstance()->SetDisabled();
  ASSERT_EQ(3u, capture.lines().size());
  EXPECT_THAT(capture.lines()[0], testing::StartsWith("A: "));
  EXPECT_THAT(capture.lines()[1], testing::StartsWith("A,B: "));
  EXPECT_THAT(capture.lines()[2], testing::StartsWith("A,B: "));
}

// The threads' own events are in a category of their own: waiting for them
// opens blocking-call scopes, which are events of "base".
TEST_F(TraceLogTest, ThreadsWithALoopFillTheirOwnChunk) {
  TraceLog* log = TraceLog::GetInstance();
  Record("trace_log_test.thread");
  // This thread does not run a task loop, so its event goes to the shared chunk. Its chunk index
  // is what the other thread's handles are compared with.
  const TraceEventHandle shared = Add("trace_log_test.thread", "main");
  Thread thread("traced");
  ASSERT_TRUE(thread.Start());
  std::vector<TraceEventHandle> handles;
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](std::vector<TraceEventHandle>* handles, WaitableEvent* done) {
            handles->push_back(Add("trace_log_test.thread", "own"));
            handles->push_back(Add("trace_log_test.thread", "own"));
            // Its own chunk is found without the lock.
            EXPECT_TRUE(Found(handles->back()));
            // Gives the thread's own chunk back to the buffer. From here on its events go to the
            // shared chunk, which the next handle shows.
            TraceLog::GetInstance()->SetCurrentThreadBlocksMessageLoop();
            handles->push_back(Add("trace_log_test.thread", "shared"));
            done->Signal();
          },
          &handles, &done));
  // The task writes to the vector and the checks below read it, so they must not begin before it
  // has signalled.
  done.Wait();
  // Its own chunk is still out; the shared one is looked at under the lock.
  EXPECT_NE(shared.chunk_index, handles[0].chunk_index);
  EXPECT_EQ(handles[0].chunk_index, handles[1].chunk_index);
  EXPECT_EQ(shared.chunk_index, handles[2].chunk_index);
  EXPECT_TRUE(Found(handles[2]));
  // Saying it blocks its loop handed the chunk back.
  EXPECT_TRUE(Found(handles[0]));
  thread.Stop();
  for (const TraceEventHandle& handle : handles)
    EXPECT_TRUE(Found(handle));
  // The status counts whole chunks: the four events lie in two chunks, the thread's and the shared
  // one, and count as 128.
  EXPECT_EQ(2u, log->GetStatus().event_count / 64);
}

TEST_F(TraceLogTest, AThreadBufferOfAnOlderBufferDeletesItsChunk) {
  Record("trace_log_test.thread");
  Thread thread("traced");
  ASSERT_TRUE(thread.Start());
  // One event serves both waits. It resets itself when a wait returns, so the second wait cannot
  // be satisfied by the first signal.
  WaitableEvent added(WaitableEvent::ResetPolicy::AUTOMATIC,
                      WaitableEvent::InitialState::NOT_SIGNALED);
  auto add = [](const char* name, TraceEventHandle* handle,
                WaitableEvent* added) {
    *handle = Add("trace_log_test.thread", name);
    added->Signal();
  };
  TraceEventHandle old_handle;
  thread.task_runner()->PostTask(FROM_HERE,
                                 BindOnce(add, "old", &old_handle, &added));
  added.Wait();
  // A new buffer (another mode) while the thread holds a chunk of the old.
  TraceLog::GetInstance()->SetDisabled();
  // A different mode is needed to get a new buffer; the same one would keep the old buffer, and
  // the thread's chunk would still belong to it.
  Record("trace_log_test.thread", "record-continuously");
  TraceEventHandle new_handle;
  thread.task_runner()->PostTask(FROM_HERE,
                                 BindOnce(add, "new", &new_handle, &added));
  added.Wait();
  // Ends the thread, which hands its current chunk back. The checks have to come after this, as
  // the event is in the buffer's own keeping only then.
  thread.Stop();
  // Only the new buffer's chunk came back to it.
  ASSERT_TRUE(Found(new_handle));
  EXPECT_STREQ("new",
               TraceLog::GetInstance()->GetEventByHandle(new_handle)->name());
  // One chunk of 64. The old chunk would make it 128 if it had been returned to the new buffer as
  // well.
  EXPECT_EQ(64u, TraceLog::GetInstance()->GetStatus().event_count);
}

// A dump requested on `thread` (a dump needs its requester's runner) right
// after `before` ran there.
std::unique_ptr<ProcessMemoryDump> DumpOn(Thread* thread,
                                          MemoryDumpLevelOfDetail level,
                                          OnceClosure before) {
  // Lives on the caller's stack and is filled in on `thread`, as is the event below. The wait
  // keeps both alive until the callback is done with them.
  std::unique_ptr<ProcessMemoryDump> result;
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  thread->task_runner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](MemoryDumpLevelOfDetail level, OnceClosure before,
             std::unique_ptr<ProcessMemoryDump>* result, WaitableEvent* done) {
            // The closure may be null, for a dump with nothing to prepare. It runs in the same
            // task as the request, so no other task of the thread comes between them.
            if (before)
              std::move(before).Run();
            MemoryDumpManager::GetInstance()->CreateProcessDump(
                {1, MemoryDumpType::EXPLICITLY_TRIGGERED, level, 0},
                BindOnce(
                    [](std::unique_ptr<ProcessMemoryDump>* result,
                       WaitableEvent* done, bool success, uint64_t,
                       std::unique_ptr<ProcessMemoryDump> pmd) {
                      EXPECT_TRUE(success);
                      *result = std::move(pmd);
                      // Signalled last, after the result is in place, because the waiting caller
                      // may return and destroy both as soon as it wakes.
                      done->Signal();
                    },
                    result, done));
          },
          level, std::move(before), &result, &done));
  // The caller must not be on `thread` itself: it would block the loop that has to run the task.
  done.Wait();
  return result;
}

std::vector<std::string> TracingDumpNames(const ProcessMemoryDump& pmd) {
  std::vector<std::string> names;
  for (const auto& entry : pmd.allocator_dumps()) {
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix without scanning the rest of the name.
    if (entry.first.rfind("tracing/", 0) == 0)
      names.push_back(entry.first);
  }
  return names;
}

TEST_F(TraceLogTest, TheTraceLogDumpsWhatItsBufferAndRecordsUse) {
  TraceLog* log = TraceLog::GetInstance();
  EXPECT_TRUE(
      MemoryDumpManager::GetInstance()->IsDumpProviderRegisteredForTesting(
          log));
  Record("base");
  Add("base", "one");
  Add("base", "two");
  const MemoryDumpArgs args = {MemoryDumpLevelOfDetail::DETAILED, 0, 1};
  // The provider is called directly on this thread, without the dump manager, so the dump holds
  // just what the trace log reports.
  ProcessMemoryDump pmd(args);
  EXPECT_TRUE(log->OnMemoryDump(args, &pmd));
  // Other rows may be present, depending on what the events and the buffer use, so these three are
  // required and more are allowed.
  EXPECT_THAT(TracingDumpNames(pmd),
              testing::IsSupersetOf(std::vector<std::string>{
                  "tracing/main_trace_log/(Other)",
                  "tracing/main_trace_log/TraceBuffer",
                  "tracing/main_trace_log/TraceEventMemoryOverhead"}));
  const MemoryAllocatorDump* buffer =
      pmd.GetAllocatorDump("tracing/main_trace_log/TraceBuffer");
  ASSERT_TRUE(buffer);
  ASSERT_EQ(3u, buffer->entries().size());
  EXPECT_EQ("size", buffer->entries()[0].name);
  EXPECT_EQ("bytes", buffer->entries()[0].units);
  EXPECT_LT(0u, buffer->entries()[0].value_uint64);
  EXPECT_EQ("resident_size", buffer->entries()[1].name);
  EXPECT_EQ("object_count", buffer->entries()[2].name);
  EXPECT_EQ("objects", buffer->entries()[2].units);
  // Counts the buffer itself as one object; the two events added above do not raise it.
  EXPECT_EQ(1u, buffer->entries()[2].value_uint64);
}

// Each thread's own buffer is a provider asked on its thread; neither it
// nor the trace log is on the background allow-list.
TEST_F(TraceLogTest, EachThreadBufferDumpsItsChunkOnItsOwnThread) {
  Record("trace_log_test.thread");
  Thread thread("dumped");
  ASSERT_TRUE(thread.Start());
  int thread_id = 0;
  // The event is added in the closure, so the thread already holds a chunk of its own when the
  // dump asks for it. The thread id is written there too, and can be read once DumpOn() has
  // returned.
  std::unique_ptr<ProcessMemoryDump> pmd =
      DumpOn(&thread, MemoryDumpLevelOfDetail::DETAILED,
             BindOnce(
                 [](int* thread_id) {
                   *thread_id = CurrentThreadId();
                   Add("trace_log_test.thread", "own");
                 },
                 &thread_id));
  ASSERT_TRUE(pmd);
  const std::string base = "tracing/thread_" + std::to_string(thread_id);
  // The thread's rows are named by its id. A single event leaves most of its 64-event chunk empty,
  // and the empty part is reported in a row of its own.
  EXPECT_THAT(TracingDumpNames(*pmd),
              testing::IsSupersetOf(std::vector<std::string>{
                  base + "/TraceBufferChunk", base + "/TraceEvent(Unused)",
                  "tracing/main_trace_log/TraceBuffer"}));

  // The thread and its chunk are the same as before, so the missing rows come from the level of
  // detail alone.
  pmd = DumpOn(&thread, MemoryDumpLevelOfDetail::BACKGROUND, OnceClosure());
  ASSERT_TRUE(pmd);
  EXPECT_THAT(TracingDumpNames(*pmd), testing::IsEmpty());
  thread.Stop();
}

// Keeps the calls in order, as the two notifications arrive as separate tasks and their sequence
// matters.
class AsyncObserver : public TraceLog::AsyncEnabledStateObserver {
 public:
  void OnTraceLogEnabled() override { calls.push_back("enabled"); }
  void OnTraceLogDisabled() override { calls.push_back("disabled"); }
  std::vector<std::string> calls;
  // Declared last and so destroyed first: the weak pointers are void before the list of calls goes
  // away.
  WeakPtrFactory<AsyncEnabledStateObserver> weak_factory{this};
};

TEST_F(TraceLogTest, AsyncObserversAreToldOnTheirSequenceWhileTheyLive) {
  TraceLog* log = TraceLog::GetInstance();
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  // Makes the runner the current one for this thread. It has to be in place before the observers
  // are added, since they are told on the sequence they were added from.
  SequencedTaskRunnerHandle runner_handle(runner);
  AsyncObserver kept;
  auto gone = std::make_unique<AsyncObserver>();
  log->AddAsyncEnabledStateObserver(kept.weak_factory.GetWeakPtr());
  log->AddAsyncEnabledStateObserver(gone->weak_factory.GetWeakPtr());
  EXPECT_TRUE(log->HasAsyncEnabledStateObserver(&kept));
  Record("base");
  log->SetDisabled();
  // The runner holds tasks until it is told to run them, so both switches are over and nothing has
  // been delivered.
  EXPECT_TRUE(kept.calls.empty());
  // Destroyed before its tasks run: they do nothing.
  gone.reset();
  runner->RunPendingTasks();
  EXPECT_THAT(kept.calls, ElementsAre("enabled", "disabled"));
  log->RemoveAsyncEnabledStateObserver(&kept);
  EXPECT_FALSE(log->HasAsyncEnabledStateObserver(&kept));
}

// The logging machinery's event for each line it emits.
std::string g_log_event;

// Takes the place of storing events while recording is on. Events with other names are passed
// over, so they cannot overwrite the one being waited for.
void KeepLogEvent(TraceEvent* event, bool, TraceEventHandle*) {
  if (strcmp(event->name(), "LogMessage") != 0)
    return;
  // Starts the text afresh, so a later log line replaces an earlier one. The result is the
  // category, the flags and the first argument as JSON, separated by spaces.
  g_log_event = event->category_name();
  g_log_event += " " + std::to_string(event->flags()) + " ";
  event->arg_value(0).AppendAsJSON(event->arg_type(0), &g_log_event);
}

TEST_F(TraceLogTest, EveryLogLineIsALogMessageEventWhileLogIsOn) {
  TraceLog* log = TraceLog::GetInstance();
  g_log_event.clear();
  log->SetAddTraceEventOverrides(&KeepLogEvent, nullptr, nullptr);
  base::mac::ScopedLogCapture capture;
  LOG(WARNING) << "before";
  // The hook is in place but "log" is off, so the line above is logged without becoming an event.
  EXPECT_EQ("", g_log_event);
  Record("log");
  // Works only while the LOG statement is on the very next line. Anything put between the two,
  // even a comment, makes the numbers differ.
  const int line = __LINE__ + 1;
  LOG(WARNING) << "a \"quoted\" line";
  // The line break that ends each log line is part of the message. The path goes into the expected
  // text unescaped, which holds as long as it has no quote or backslash in it.
  EXPECT_EQ("log 32776 {\"line\":\"" + std::to_string(line) +
                "\",\"message\":\"a \\\"quoted\\\" line\\n\",\"file\":\"" +
                __FILE__ + "\"}",
            g_log_event);
}

TEST_F(TraceLogTest, PredicatesAreKeptAndHandedBack) {
  TraceLog* log = TraceLog::GetInstance();
  // With none set, the getter returns a null callback, which converts to false; running it would
  // not be allowed.
  EXPECT_FALSE(log->GetArgumentFilterPredicate());
  log->SetArgumentFilterPredicate(
      BindRepeating([](const char*, const char*, ArgumentNameFilterPredicate*) {
        return false;
      }));
  // Shows that the callback came back callable. The null third argument is fine for this lambda,
  // as it ignores all its arguments.
  EXPECT_FALSE(log->GetArgumentFilterPredicate().Run("c", "n", nullptr));
  log->SetMetadataFilterPredicate(
      BindRepeating([](const std::string& name) { return name == "m"; }));
  EXPECT_TRUE(log->GetMetadataFilterPredicate().Run("m"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
