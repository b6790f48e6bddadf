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
//  - the thread clock (ThreadTicks::Now) and the monotonic clock alone;
//  - the flush of 1,000,000 complete events with two arguments, recorded
//    (outside the timed region) from four threads, converted to JSON on
//    the calling thread, against RapidJSON's Writer writing the same
//    members from the same records in fragments of the same size. The
//    first run checks that both texts are equal; when RX_TRACE_OUT names a
//    file, the whole trace flushed (metadata events included) is written
//    there as one JSON document.
//
// The set-up starts LTTng's session daemon when none runs (and stops it
// at the end), creates a session writing into a temporary directory,
// enables the provider's begin and end events and starts the session.

#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/memory/ref_counted_memory.h"
#include "base/message_loop/message_pump.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "base/time/time_override.h"
#include "base/trace_event/thread_instruction_count.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/trace_result_buffer.h"
#include "bench/trace_benchmark_tracepoints.h"

namespace {

using base::sequence_manager::SequenceManager;
using base::sequence_manager::TaskQueue;
using base::trace_event::TraceBuffer;
using base::trace_event::TraceBufferChunk;
using base::trace_event::TraceEvent;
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

// The flush of a million events.

constexpr char kFlushCategory[] = "trace_benchmark.flush";
constexpr int kFlushThreads = 4;
constexpr int kFlushEventsPerThread = 250000;
// What the trace log hands out a fragment at, and reserves for each.
constexpr size_t kFragmentLimit = 100 * 1024;
constexpr size_t kFragmentReserve = 128000;

// A buffer of chunks like the trace log's vector buffer, whose records the
// peer can read in place before a flush takes the buffer away: the chunks
// handed back, and the one the trace log still holds for the metadata,
// which a flush hands back at its own place.
class BenchTraceBuffer : public TraceBuffer {
 public:
  explicit BenchTraceBuffer(size_t max_chunks) : max_chunks_(max_chunks) {
    chunks_.reserve(max_chunks_);
    issued_.reserve(max_chunks_);
  }

  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override {
    *index = chunks_.size();
    chunks_.push_back(nullptr);
    auto chunk =
        std::make_unique<TraceBufferChunk>(static_cast<uint32_t>(*index) + 1);
    issued_.push_back(chunk.get());
    return chunk;
  }
  void ReturnChunk(size_t index,
                   std::unique_ptr<TraceBufferChunk> chunk) override {
    chunks_[index] = std::move(chunk);
  }
  bool IsFull() const override { return chunks_.size() >= max_chunks_; }
  size_t Size() const override {
    return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize;
  }
  size_t Capacity() const override {
    return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize;
  }
  TraceEvent* GetEventByHandle(TraceEventHandle handle) override {
    if (handle.chunk_index >= chunks_.size())
      return nullptr;
    TraceBufferChunk* chunk = chunks_[handle.chunk_index].get();
    if (!chunk || chunk->seq() != handle.chunk_seq ||
        handle.event_index >= chunk->size()) {
      return nullptr;
    }
    return chunk->GetEventAt(handle.event_index);
  }
  const TraceBufferChunk* NextChunk() override {
    while (next_chunk_ < chunks_.size()) {
      if (const TraceBufferChunk* chunk = chunks_[next_chunk_++].get())
        return chunk;
    }
    return nullptr;
  }
  void EstimateTraceMemoryOverhead(
      base::trace_event::TraceEventMemoryOverhead* overhead) override {}

  // Every record, in the order a flush writes them. Only while nothing
  // records: every chunk ever handed out is still alive then, back or not.
  template <typename Function>
  void ForEachEvent(Function function) const {
    for (const TraceBufferChunk* chunk : issued_) {
      for (size_t i = 0; i < chunk->size(); ++i)
        function(*chunk->GetEventAt(i));
    }
  }

 private:
  const size_t max_chunks_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;
  std::vector<const TraceBufferChunk*> issued_;
  size_t next_chunk_ = 0;
};

// Stops the recording main keeps for the event benchmarks, dropping it.
void DropRecording() {
  TraceLog::GetInstance()->CancelTracing(TraceLog::OutputCallback());
}

void RestoreRecording() {
  TraceLog::GetInstance()->SetEnabled(
      base::trace_event::TraceConfig("base", "record-continuously"),
      TraceLog::RECORDING);
}

// Records the million events from four threads, each filling chunks of its
// own, and ends the recording (which adds the metadata). The buffer is the
// trace log's until the next flush.
BenchTraceBuffer* RecordMillionEvents() {
  TraceLog* log = TraceLog::GetInstance();
  log->SetEnabled(base::trace_event::TraceConfig(kFlushCategory,
                                                 "record-as-much-as-possible"),
                  TraceLog::RECORDING);
  // Room for every thread's last partial chunk and the metadata.
  auto owned_buffer = std::make_unique<BenchTraceBuffer>(
      kFlushThreads * kFlushEventsPerThread /
          TraceBufferChunk::kTraceBufferChunkSize +
      64);
  BenchTraceBuffer* buffer = owned_buffer.get();
  log->SetTraceBufferForTesting(std::move(owned_buffer));

  std::vector<std::thread> threads;
  for (int t = 0; t < kFlushThreads; ++t) {
    threads.emplace_back([t] {
      const std::string name = "flush_recorder_" + std::to_string(t);
      base::PlatformThread::SetName(name.c_str());
      Scheduler scheduler;
      const unsigned char* category =
          TraceLog::GetCategoryGroupEnabled(kFlushCategory);
      for (int i = 0; i < kFlushEventsPerThread; ++i) {
        base::trace_event::TraceArguments args("index", i, "kind", "recorded");
        const TraceEventHandle handle = trace_event_internal::AddTraceEvent(
            TRACE_EVENT_PHASE_COMPLETE, category, "BenchEvent", nullptr, 0,
            &args, TRACE_EVENT_FLAG_NONE);
        trace_event_internal::UpdateTraceEventDuration(category, "BenchEvent",
                                                       handle);
      }
      // Hands the thread's last chunk back, so that the flush asks no one.
      TraceLog::GetInstance()->SetCurrentThreadBlocksMessageLoop();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  log->SetDisabled();
  return buffer;
}

// One record's members as the trace log writes them, with RapidJSON. Only
// what the recording holds is written: complete events with integer and
// text arguments, and metadata events.
bool WriteEventWithRapidJson(const TraceEvent& event,
                             int process_id,
                             rapidjson::Writer<rapidjson::StringBuffer>* out) {
  out->StartObject();
  const bool has_process_id =
      (event.flags() & TRACE_EVENT_FLAG_HAS_PROCESS_ID) && event.thread_id();
  out->Key("pid");
  out->Int(has_process_id ? event.thread_id() : process_id);
  out->Key("tid");
  out->Int(has_process_id ? -1 : event.thread_id());
  out->Key("ts");
  out->Int64(event.timestamp().ToInternalValue());
  out->Key("ph");
  const char phase = event.phase();
  out->String(&phase, 1);
  out->Key("cat");
  out->String(event.category_name());
  out->Key("name");
  out->String(event.name() ? event.name() : "");
  out->Key("args");
  out->StartObject();
  for (size_t i = 0; i < event.arg_size() && event.arg_name(i); ++i) {
    out->Key(event.arg_name(i));
    const base::trace_event::TraceValue& value = event.arg_value(i);
    switch (event.arg_type(i)) {
      case TRACE_VALUE_TYPE_INT:
        out->Int64(value.as_int);
        break;
      case TRACE_VALUE_TYPE_UINT:
        out->Uint64(value.as_uint);
        break;
      case TRACE_VALUE_TYPE_STRING:
      case TRACE_VALUE_TYPE_COPY_STRING:
        out->String(value.as_string);
        break;
      default:
        return false;
    }
  }
  out->EndObject();
  const bool has_thread_timestamp = !event.thread_timestamp().is_null();
  if (phase == TRACE_EVENT_PHASE_COMPLETE) {
    if (event.duration().ToInternalValue() != TraceEvent::kNoDuration) {
      out->Key("dur");
      out->Int64(event.duration().ToInternalValue());
    }
    if (has_thread_timestamp &&
        event.thread_duration().ToInternalValue() != TraceEvent::kNoDuration) {
      out->Key("tdur");
      out->Int64(event.thread_duration().ToInternalValue());
    }
    if (event.thread_instruction_count() != TraceEvent::kNoDuration) {
      out->Key("tidelta");
      out->Int64(event.thread_instruction_delta());
    }
  }
  if (has_thread_timestamp) {
    out->Key("tts");
    out->Int64(event.thread_timestamp().ToInternalValue());
  }
  if (event.thread_instruction_count() != TraceEvent::kNoDuration) {
    out->Key("ticount");
    out->Int64(event.thread_instruction_count());
  }
  return out->EndObject();
}

// The peer's flush: the same fragments, each a new buffer kept by the
// caller, as the trace log's are.
bool FlushWithRapidJson(
    const BenchTraceBuffer& buffer,
    std::vector<std::unique_ptr<rapidjson::StringBuffer>>* fragments) {
  const int process_id = TraceLog::GetInstance()->process_id();
  auto fragment =
      std::make_unique<rapidjson::StringBuffer>(nullptr, kFragmentReserve);
  rapidjson::Writer<rapidjson::StringBuffer> writer(*fragment);
  bool written = true;
  buffer.ForEachEvent([&](const TraceEvent& event) {
    if (fragment->GetSize() > kFragmentLimit) {
      fragments->push_back(std::move(fragment));
      fragment =
          std::make_unique<rapidjson::StringBuffer>(nullptr, kFragmentReserve);
    } else if (fragment->GetSize()) {
      fragment->Put(',');
      fragment->Put('\n');
    }
    writer.Reset(*fragment);
    written &= WriteEventWithRapidJson(event, process_id, &writer);
  });
  fragments->push_back(std::move(fragment));
  return written;
}

using Fragments = std::vector<base::scoped_refptr<base::RefCountedString>>;

TraceLog::OutputCallback KeepFragments(Fragments* fragments) {
  return base::BindRepeating(
      [](Fragments* fragments,
         const base::scoped_refptr<base::RefCountedString>& events,
         bool) { fragments->push_back(events); },
      fragments);
}

// The whole trace as one document, into the file RX_TRACE_OUT names.
void WriteTraceOut(const Fragments& fragments) {
  const char* path = getenv("RX_TRACE_OUT");
  if (!path || !*path)
    return;
  FILE* file = fopen(path, "w");
  if (!file) {
    fprintf(stderr, "RX_TRACE_OUT: %s cannot be written\n", path);
    return;
  }
  base::trace_event::TraceResultBuffer joiner;
  joiner.SetOutputCallback(base::BindRepeating(
      [](FILE* file, const std::string& text) {
        fwrite(text.data(), 1, text.size(), file);
      },
      file));
  joiner.Start();
  for (const auto& fragment : fragments)
    joiner.AddFragment(fragment->data());
  joiner.Finish();
  fclose(file);
}

// The trace log's flush, converting on the calling thread.
void BM_FlushMillionEvents(benchmark::State& state) {
  DropRecording();
  bool checked = false;
  size_t bytes = 0;
  for (auto _ : state) {
    BenchTraceBuffer* buffer = RecordMillionEvents();
    std::vector<std::unique_ptr<rapidjson::StringBuffer>> peer;
    if (!checked && !FlushWithRapidJson(*buffer, &peer)) {
      state.SkipWithError("a record the peer cannot write");
      break;
    }

    Fragments fragments;
    const auto start = std::chrono::steady_clock::now();
    TraceLog::GetInstance()->Flush(KeepFragments(&fragments));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());

    bytes = 0;
    for (const auto& fragment : fragments)
      bytes += fragment->size();
    if (!checked) {
      checked = true;
      bool equal = fragments.size() == peer.size();
      for (size_t i = 0; equal && i < fragments.size(); ++i) {
        equal = fragments[i]->data() ==
                std::string(peer[i]->GetString(), peer[i]->GetSize());
      }
      if (!equal) {
        state.SkipWithError("the two texts differ");
        break;
      }
      WriteTraceOut(fragments);
    }
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  RestoreRecording();
}
BENCHMARK(BM_FlushMillionEvents)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// RapidJSON's Writer writing the same members from the same records.
void BM_FlushMillionEventsRapidJson(benchmark::State& state) {
  DropRecording();
  size_t bytes = 0;
  for (auto _ : state) {
    BenchTraceBuffer* buffer = RecordMillionEvents();
    std::vector<std::unique_ptr<rapidjson::StringBuffer>> fragments;
    const auto start = std::chrono::steady_clock::now();
    const bool written = FlushWithRapidJson(*buffer, &fragments);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!written) {
      state.SkipWithError("a record the peer cannot write");
      break;
    }
    bytes = 0;
    for (const auto& fragment : fragments)
      bytes += fragment->GetSize();
    // The recording's buffer goes.
    DropRecording();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  RestoreRecording();
}
BENCHMARK(BM_FlushMillionEventsRapidJson)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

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
