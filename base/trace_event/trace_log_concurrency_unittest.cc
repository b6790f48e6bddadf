// Events from eight threads at once: four run a message loop and fill
// chunks of their own without the lock, four share the trace log's chunk
// under it. Every event is found again by its handle, and the complete
// events are closed. And the event filters outlive every thread inside
// them.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/time/time_override.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_filter.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {
namespace {

constexpr int kEventsPerThread = 2000;
constexpr char kCategory[] = "trace_log_concurrency_test";

struct ThreadEvents {
  int thread_id = 0;
  std::vector<TraceEventHandle> handles;
};

// Adds instant and complete events, closes the complete ones, and looks
// its own earlier events up while the other threads add theirs.
void Emit(ThreadEvents* events) {
  TraceLog* log = TraceLog::GetInstance();
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled(kCategory);
  events->thread_id = static_cast<int>(PlatformThread::CurrentId());
  for (int i = 0; i < kEventsPerThread; ++i) {
    const char phase =
        i % 2 ? TRACE_EVENT_PHASE_COMPLETE : TRACE_EVENT_PHASE_INSTANT;
    const TraceEventHandle handle = log->AddTraceEventWithThreadIdAndTimestamp(
        phase, category, "event", nullptr, static_cast<unsigned long long>(i),
        events->thread_id, TimeTicksNowIgnoringOverride(), nullptr,
        TRACE_EVENT_FLAG_HAS_ID);
    ASSERT_NE(0u, handle.chunk_seq);
    if (phase == TRACE_EVENT_PHASE_COMPLETE)
      log->UpdateTraceEventDuration(category, "event", handle);
    events->handles.push_back(handle);
    if (i % 16 == 15) {
      const TraceEvent* earlier = log->GetEventByHandle(events->handles[i - 8]);
      ASSERT_TRUE(earlier);
      EXPECT_EQ(static_cast<unsigned long long>(i - 8), earlier->id());
    }
  }
}

TEST(TraceLogConcurrencyTest, EveryThreadsEventsAreStoredAndFoundAgain) {
  TraceLog* log = TraceLog::GetInstance();
  log->SetEnabled(TraceConfig(kCategory, ""), TraceLog::RECORDING);

  constexpr int kThreadsWithLoops = 4;
  constexpr int kPlainThreads = 4;
  std::vector<ThreadEvents> events(kThreadsWithLoops + kPlainThreads);

  std::vector<std::unique_ptr<Thread>> loops;
  WaitableEvent start(WaitableEvent::ResetPolicy::MANUAL,
                      WaitableEvent::InitialState::NOT_SIGNALED);
  std::vector<std::unique_ptr<WaitableEvent>> finished;
  for (int i = 0; i < kThreadsWithLoops; ++i) {
    loops.push_back(std::make_unique<Thread>("loop" + std::to_string(i)));
    ASSERT_TRUE(loops.back()->Start());
    finished.push_back(std::make_unique<WaitableEvent>(
        WaitableEvent::ResetPolicy::MANUAL,
        WaitableEvent::InitialState::NOT_SIGNALED));
    loops.back()->task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](WaitableEvent* start, ThreadEvents* events,
                          WaitableEvent* finished) {
                         start->Wait();
                         Emit(events);
                         finished->Signal();
                       },
                       &start, &events[i], finished.back().get()));
  }
  std::vector<std::thread> plain;
  for (int i = 0; i < kPlainThreads; ++i) {
    plain.emplace_back([&start, &events, i] {
      start.Wait();
      Emit(&events[kThreadsWithLoops + i]);
    });
  }
  start.Signal();
  for (std::thread& thread : plain)
    thread.join();
  for (auto& event : finished)
    event->Wait();
  // Ending the loops hands their chunks back.
  for (auto& loop : loops)
    loop->Stop();

  std::set<unsigned> shared_chunks;
  for (int i = kThreadsWithLoops; i < kThreadsWithLoops + kPlainThreads; ++i) {
    for (const TraceEventHandle& handle : events[i].handles)
      shared_chunks.insert(handle.chunk_index);
  }
  std::set<unsigned> owned_chunks;
  for (int i = 0; i < kThreadsWithLoops + kPlainThreads; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(static_cast<size_t>(kEventsPerThread), events[i].handles.size());
    for (int n = 0; n < kEventsPerThread; ++n) {
      const TraceEventHandle handle = events[i].handles[n];
      const TraceEvent* event = log->GetEventByHandle(handle);
      ASSERT_TRUE(event) << n;
      EXPECT_EQ(events[i].thread_id, event->thread_id());
      EXPECT_EQ(static_cast<unsigned long long>(n), event->id());
      if (event->phase() == TRACE_EVENT_PHASE_COMPLETE) {
        EXPECT_NE(TraceEvent::kNoDuration, event->duration().ToInternalValue());
      }
      if (i < kThreadsWithLoops) {
        // A loop thread's chunks are its own.
        EXPECT_EQ(0u, shared_chunks.count(handle.chunk_index));
        if (n == 0 ||
            handle.chunk_index != events[i].handles[n - 1].chunk_index) {
          EXPECT_TRUE(owned_chunks.insert(handle.chunk_index).second);
        }
      }
    }
  }
  log->SetDisabled();
}

// Holds the first thread that enters it until released, and checks that
// no thread is inside when it is deleted.
class BlockingFilter : public TraceEventFilter {
 public:
  ~BlockingFilter() override {
    EXPECT_FALSE(inside_.load()) << "deleted with a thread inside";
    destroyed.store(true);
  }
  bool FilterTraceEvent(const TraceEvent&) const override {
    inside_.store(true);
    if (!held_once_.exchange(true)) {
      entered->Signal();
      release->Wait();
    }
    inside_.store(false);
    return true;
  }

  static inline WaitableEvent* entered = nullptr;
  static inline WaitableEvent* release = nullptr;
  static inline std::atomic<bool> destroyed{false};

 private:
  mutable std::atomic<bool> inside_{false};
  mutable std::atomic<bool> held_once_{false};
};

TEST(TraceLogConcurrencyTest, AnEnablingWaitsForThreadsInsideTheOldFilters) {
  TraceLog* log = TraceLog::GetInstance();
  WaitableEvent entered;
  WaitableEvent release;
  BlockingFilter::entered = &entered;
  BlockingFilter::release = &release;
  BlockingFilter::destroyed.store(false);
  log->SetFilterFactoryForTesting(
      [](const std::string&) -> std::unique_ptr<TraceEventFilter> {
        return std::make_unique<BlockingFilter>();
      });
  log->SetEnabled(TraceConfig(StringPiece(
                      std::string("{\"event_filters\":[{\"filter_predicate\":"
                                  "\"blocking\",\"included_categories\":[\"") +
                      kCategory + "\"]}]}")),
                  TraceLog::FILTERING);

  std::thread adder([log] {
    log->AddTraceEvent(TRACE_EVENT_PHASE_INSTANT,
                       TraceLog::GetCategoryGroupEnabled(kCategory), "held",
                       nullptr, 0, nullptr, TRACE_EVENT_FLAG_NONE);
  });
  entered.Wait();
  // Filtering off: the adder is still inside the filter it was offered.
  log->SetDisabled(TraceLog::FILTERING);
  EXPECT_FALSE(BlockingFilter::destroyed.load());

  // An enabling with nothing on empties the list, once the adder is out.
  WaitableEvent enabling;
  std::thread enabler([log, &enabling] {
    enabling.Signal();
    log->SetEnabled(TraceConfig("other", ""), TraceLog::RECORDING);
  });
  enabling.Wait();
  release.Signal();
  adder.join();
  enabler.join();
  EXPECT_TRUE(BlockingFilter::destroyed.load());

  log->SetDisabled();
  log->SetFilterFactoryForTesting(nullptr);
  TraceLog::ResetForTesting();
}

}  // namespace
}  // namespace trace_event
}  // namespace base
