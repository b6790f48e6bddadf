// Trace events against LTTng-UST, in one run:
//  - a trace scope whose category is off (the emitter's one byte test),
//    against an LTTng tracepoint that no session enables;
//  - a complete event with two 64-bit integer arguments, added and closed,
//    from 1 and from 8 threads, each thread with a sequence manager (so it
//    fills a chunk of its own) or without (the chunk shared under the
//    trace log's lock), with the thread's CPU time taken at both ends or
//    not at all (the explicit-timestamp flag), against two LTTng-UST
//    tracepoints (begin, end) carrying the same two integers into a
//    running session;
//  - the thread clock (ThreadTicks::Now) and the monotonic clock alone.
//
// The set-up starts LTTng's session daemon when none runs (and stops it
// at the end), creates a session writing into a temporary directory,
// enables the provider's begin and end events and starts the session.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/message_loop/message_pump.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "base/time/time_override.h"
#include "base/trace_event/thread_instruction_count.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"
#include "bench/trace_benchmark_tracepoints.h"

namespace {

using base::sequence_manager::SequenceManager;
using base::sequence_manager::TaskQueue;
using base::trace_event::TraceEventHandle;
using base::trace_event::TraceLog;

constexpr char kSessionName[] = "rx-trace-benchmark";

// A thread's scheduler with the default pump and one queue as its default
// runner: what gives a thread its own trace chunk.
struct Scheduler {
  Scheduler()
      : manager(
            base::sequence_manager::
                CreateSequenceManagerOnCurrentThreadWithPump(
                    base::MessagePump::Create(base::MessagePumpType::DEFAULT),
                    SequenceManager::Settings::Builder().Build())),
        queue(manager->CreateTaskQueue(TaskQueue::Spec("default_tq"))) {
    manager->SetDefaultTaskRunner(queue->GetTaskRunner());
  }
  ~Scheduler() { queue->ShutdownTaskQueue(); }

  std::unique_ptr<SequenceManager> manager;
  base::scoped_refptr<TaskQueue> queue;
};

bool Run(const std::string& command) {
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The session daemon and the recording session of the LTTng peer.
class LttngSession {
 public:
  // False, with a line on stderr, when no session could be started.
  bool Start() {
    if (!Run("lttng list")) {
      if (!Run("lttng-sessiond --daemonize")) {
        fprintf(stderr, "lttng-sessiond could not be started\n");
        return false;
      }
      started_daemon_ = true;
    }
    char directory[] = "/tmp/rx-trace-benchmark-XXXXXX";
    if (!mkdtemp(directory))
      return false;
    output_ = directory;
    if (!Run(std::string("lttng create ") + kSessionName +
             " --output=" + output_) ||
        !Run(std::string("lttng enable-event --userspace --session=") +
             kSessionName +
             " rx_trace_benchmark:begin,rx_trace_benchmark:end") ||
        !Run(std::string("lttng start ") + kSessionName)) {
      fprintf(stderr, "the LTTng session could not be started\n");
      return false;
    }
    // The application registers with the daemon on its own thread.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lttng_ust_tracepoint_enabled(rx_trace_benchmark, begin)) {
      if (std::chrono::steady_clock::now() > deadline) {
        fprintf(stderr, "the session never enabled the tracepoints\n");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void Stop() {
    Run(std::string("lttng stop ") + kSessionName);
    Run(std::string("lttng destroy ") + kSessionName);
    if (!output_.empty())
      Run("rm -rf " + output_);
    if (started_daemon_) {
      // Only the daemon this run started, by its own record of its id.
      if (FILE* pid_file = fopen("/var/run/lttng/lttng-sessiond.pid", "r")) {
        int pid = 0;
        if (fscanf(pid_file, "%d", &pid) == 1 && pid > 0)
          kill(pid, SIGTERM);
        fclose(pid_file);
      }
    }
  }

 private:
  bool started_daemon_ = false;
  std::string output_;
};

bool g_lttng_running = false;

void BM_DisabledTraceScope(benchmark::State& state) {
  uint64_t a = 0;
  for (auto _ : state) {
    TRACE_EVENT2("toplevel", "Off", "a", a, "b", a + 1);
    benchmark::DoNotOptimize(++a);
  }
}
BENCHMARK(BM_DisabledTraceScope);

void BM_LttngTracepointOff(benchmark::State& state) {
  uint64_t a = 0;
  for (auto _ : state) {
    lttng_ust_tracepoint(rx_trace_benchmark, unused, a, a + 1);
    benchmark::DoNotOptimize(++a);
  }
}
BENCHMARK(BM_LttngTracepointOff);

// A complete event of "base" with two 64-bit arguments, added and closed
// through the statements every emitter uses.
void BM_CompleteEvent(benchmark::State& state) {
  std::unique_ptr<Scheduler> scheduler;
  if (state.range(0))
    scheduler = std::make_unique<Scheduler>();
  uint64_t a = static_cast<uint64_t>(state.thread_index()) << 32;
  for (auto _ : state) {
    TRACE_EVENT2("base", "Complete", "a", a, "b", a + 1);
    ++a;
  }
  state.SetLabel(state.range(0) ? "own chunk" : "shared chunk");
}
BENCHMARK(BM_CompleteEvent)->Arg(1)->Arg(0)->ThreadRange(1, 8)->UseRealTime();

// The same without the thread clock: the explicit-timestamp flag at the
// start, an explicit close with no thread time at the end.
void BM_CompleteEventNoThreadTime(benchmark::State& state) {
  std::unique_ptr<Scheduler> scheduler;
  if (state.range(0))
    scheduler = std::make_unique<Scheduler>();
  const unsigned char* category = TraceLog::GetCategoryGroupEnabled("base");
  const int thread_id = static_cast<int>(base::PlatformThread::CurrentId());
  uint64_t a = static_cast<uint64_t>(state.thread_index()) << 32;
  for (auto _ : state) {
    base::trace_event::TraceArguments args("a", a, "b", a + 1);
    const TraceEventHandle handle =
        trace_event_internal::AddTraceEventWithThreadIdAndTimestamp(
            TRACE_EVENT_PHASE_COMPLETE, category, "Complete", nullptr, 0,
            thread_id, base::TimeTicksNowIgnoringOverride(), &args,
            TRACE_EVENT_FLAG_EXPLICIT_TIMESTAMP);
    trace_event_internal::UpdateTraceEventDurationExplicit(
        category, "Complete", handle, thread_id, /*explicit_timestamps=*/true,
        base::TimeTicksNowIgnoringOverride(), base::ThreadTicks(),
        base::trace_event::ThreadInstructionCount::kNone);
    ++a;
  }
  state.SetLabel(state.range(0) ? "own chunk" : "shared chunk");
}
BENCHMARK(BM_CompleteEventNoThreadTime)
    ->Arg(1)
    ->Arg(0)
    ->ThreadRange(1, 8)
    ->UseRealTime();

void BM_LttngBeginEnd(benchmark::State& state) {
  if (!g_lttng_running) {
    state.SkipWithError("no LTTng session");
    return;
  }
  uint64_t a = static_cast<uint64_t>(state.thread_index()) << 32;
  for (auto _ : state) {
    lttng_ust_tracepoint(rx_trace_benchmark, begin, a, a + 1);
    lttng_ust_tracepoint(rx_trace_benchmark, end, a, a + 1);
    ++a;
  }
}
BENCHMARK(BM_LttngBeginEnd)->ThreadRange(1, 8)->UseRealTime();

void BM_ThreadTicksNow(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(base::ThreadTicksNowIgnoringOverride());
}
BENCHMARK(BM_ThreadTicksNow)->ThreadRange(1, 8)->UseRealTime();

void BM_TimeTicksNow(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(base::TimeTicksNowIgnoringOverride());
}
BENCHMARK(BM_TimeTicksNow);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  LttngSession session;
  g_lttng_running = session.Start();
  // A ring: recording goes on however many events the runs add.
  TraceLog::GetInstance()->SetEnabled(
      base::trace_event::TraceConfig("base", "record-continuously"),
      TraceLog::RECORDING);

  benchmark::RunSpecifiedBenchmarks();

  TraceLog::GetInstance()->SetDisabled();
  session.Stop();
  benchmark::Shutdown();
  return 0;
}
