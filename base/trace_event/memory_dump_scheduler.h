// MemoryDumpScheduler: one timer that asks for periodic memory dumps at
// several levels of detail while tracing. It ticks at the shortest period
// and picks the level for each tick so that slower levels fall on every
// n-th tick; it never dumps anything itself.
//
//   MemoryDumpScheduler::StartParams params;
//   params.triggers.push_back({MemoryDumpLevelOfDetail::LIGHT, 250});
//   params.triggers.push_back({MemoryDumpLevelOfDetail::DETAILED, 2000});
//   params.callback = BindRepeating(&RequestDump);
//   MemoryDumpScheduler::GetInstance()->Start(params, dump_thread_runner);
//
// Everything but Start and Stop runs on the runner given to the last
// Start. Start and Stop may be called from any thread but are not
// synchronised with each other: the memory-dump manager calls them under
// its lock. A generation number, bumped by each start and stop, lets the
// ticks of an earlier start end quietly instead of being cancelled.
#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_SCHEDULER_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_SCHEDULER_H_

#include <stdint.h>

#include <vector>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/trace_event/memory_dump_request_args.h"

namespace base {

class SequencedTaskRunner;

namespace trace_event {

class MemoryDumpScheduler {
 public:
  using PeriodicCallback = RepeatingCallback<void(MemoryDumpLevelOfDetail)>;

  struct StartParams {
    struct Trigger {
      MemoryDumpLevelOfDetail level_of_detail;
      uint32_t period_ms;
    };

    StartParams();
    StartParams(const StartParams&);
    StartParams& operator=(const StartParams&);
    ~StartParams();

    std::vector<Trigger> triggers;
    PeriodicCallback callback;
  };

  static MemoryDumpScheduler* GetInstance();

  MemoryDumpScheduler(const MemoryDumpScheduler&) = delete;
  MemoryDumpScheduler& operator=(const MemoryDumpScheduler&) = delete;

  // Ticks on `task_runner` from 200 ms on, replacing any earlier start.
  // A trigger period of 0 ticks never.
  void Start(StartParams params,
             scoped_refptr<SequencedTaskRunner> task_runner);
  // Stops the ticks; nothing when not started.
  void Stop();

  // Whether the last call was a Start. Under the same lock as Start and
  // Stop.
  bool is_enabled_for_testing() const { return task_runner_ != nullptr; }

 private:
  MemoryDumpScheduler();
  ~MemoryDumpScheduler() = delete;

  void StartInternal(StartParams params);
  void StopInternal();
  void Tick(uint32_t expected_generation);

  // Written by Start and Stop only, under the caller's lock.
  scoped_refptr<SequencedTaskRunner> task_runner_;

  // The rest is touched only on the sequence of the last start.
  // 0 while stopped.
  uint32_t period_ms_ = 0;
  uint32_t generation_ = 0;
  uint32_t tick_count_ = 0;
  // Every n-th tick asks for LIGHT or DETAILED; 0 when that level has no
  // trigger.
  uint32_t light_dump_rate_ = 0;
  uint32_t heavy_dump_rate_ = 0;
  PeriodicCallback callback_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_SCHEDULER_H_
