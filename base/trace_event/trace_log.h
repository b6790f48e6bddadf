// TraceLog: the process-wide recorder through which every trace event
// passes. It holds which modes are on and the configuration in force,
// stores events in the calling thread's own buffer chunk (threads that run
// a message loop) or in a chunk shared under its lock (other threads), and
// closes complete events through their handles.
//
//   TraceLog* log = TraceLog::GetInstance();
//   log->SetEnabled(TraceConfig("base", "record-continuously"),
//                   TraceLog::RECORDING);
//   ...  // every TRACE_EVENT of "base" is recorded
//   log->SetDisabled();
//
// The trace log is created on first use and never destroyed. Emitters test
// their category's state byte first (trace_event.h) and reach the add-event
// entry points only when it is on; the trace log tests it again.
//
// Recorded events stay in chunks, many of them held by the threads that
// filled them, until a flush collects them once recording is off:
//
//   log->SetDisabled();   // also stores the process and thread metadata
//   log->Flush(BindRepeating(&OnTraceData));   // on a sequence
//
// Each thread that holds a chunk is asked, by a task on its own runner, to
// hand it back; once all have answered (or after three seconds) the events
// are written as JSON and handed to the callback in fragments of about
// 100 KiB, and a new buffer takes the old one's place.
#ifndef BASE_TRACE_EVENT_TRACE_LOG_H_
#define BASE_TRACE_EVENT_TRACE_LOG_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <stack>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/ref_counted_memory.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/time/time.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_handle.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {

class Location;
class SequencedTaskRunner;
class SingleThreadTaskRunner;

namespace trace_event {

struct TraceCategory;
class TraceArguments;
class TraceBuffer;
class TraceBufferChunk;
class TraceEventFilter;

// What the current buffer holds and can hold, in events.
struct TraceLogStatus {
  uint32_t event_capacity = 0;
  uint32_t event_count = 0;
};

class TraceLog : public MemoryDumpProvider {
 public:
  // The modes, a set.
  enum Mode : uint8_t {
    // Events are stored.
    RECORDING = 1 << 0,
    // Event filters run.
    FILTERING = 1 << 1,
  };

  // The buffer and echo options in force, from the configuration.
  enum InternalTraceOptions : unsigned int {
    kInternalNone = 0,
    kInternalRecordUntilFull = 1 << 0,
    kInternalRecordContinuously = 1 << 1,
    kInternalEchoToConsole = 1 << 3,
    kInternalRecordAsMuchAsPossible = 1 << 4,
    kInternalEnableArgumentFilter = 1 << 5,
  };

  // Told on the thread that switches tracing, with no trace-log lock held.
  // Switching tracing from inside these calls is ignored.
  class EnabledStateObserver {
   public:
    virtual ~EnabledStateObserver() = default;
    virtual void OnTraceLogEnabled() = 0;
    virtual void OnTraceLogDisabled() = 0;
  };

  // Told later, by a task on the sequence that registered it, unless it is
  // gone by then.
  class AsyncEnabledStateObserver {
   public:
    virtual ~AsyncEnabledStateObserver() = default;
    virtual void OnTraceLogEnabled() = 0;
    virtual void OnTraceLogDisabled() = 0;
  };

  // The hooks through which an embedder takes over adding and closing
  // events; each is read and exchanged atomically.
  using AddTraceEventOverrideFunction = void (*)(TraceEvent*,
                                                 bool thread_will_flush,
                                                 TraceEventHandle* handle);
  using OnFlushFunction = void (*)();
  using UpdateDurationFunction =
      void (*)(const unsigned char* category_group_enabled,
               const char* name,
               TraceEventHandle handle,
               int thread_id,
               bool explicit_timestamps,
               const TimeTicks& now,
               const ThreadTicks& thread_now,
               int64_t thread_instruction_now);
  // A flush's output: whole events as JSON objects separated by ",\n",
  // without brackets. A flush calls it one or more times; the last call
  // has `has_more_events` false.
  using OutputCallback =
      RepeatingCallback<void(const scoped_refptr<RefCountedString>& events_str,
                             bool has_more_events)>;
  // Makes the filter of a predicate name the trace log does not know.
  using FilterFactoryForTesting =
      std::unique_ptr<TraceEventFilter> (*)(const std::string& predicate_name);

  static TraceLog* GetInstance();

  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // The state pointer of a category (or comma-separated group), made on
  // first request; never null. Emitters keep it for good.
  static const unsigned char* GetCategoryGroupEnabled(const char* name);
  // The category's name: an event's "cat".
  static const char* GetCategoryGroupName(
      const unsigned char* category_group_enabled);

  // Switches modes on. Recording merges `trace_config` into one already
  // recording; otherwise it replaces the configuration and, when the
  // options change or the configuration gives a buffer size, starts a new
  // buffer. Filtering keeps the filter configurations it already has.
  void SetEnabled(const TraceConfig& trace_config, uint8_t modes_to_enable);
  // Switches modes off (recording by default).
  void SetDisabled();
  void SetDisabled(uint8_t modes_to_disable);

  uint8_t enabled_modes() const {
    return enabled_modes_.load(std::memory_order_relaxed);
  }
  bool IsEnabled() const { return enabled_modes() & RECORDING; }

  // A copy of the configuration in force.
  TraceConfig GetCurrentTraceConfig() const;

  // The options a configuration asks for; 0 for a record mode out of range.
  static unsigned int GetInternalOptionsFromTraceConfig(
      const TraceConfig& config);
  unsigned int trace_options() const {
    return trace_options_.load(std::memory_order_relaxed);
  }

  void SetArgumentFilterPredicate(
      const ArgumentFilterPredicate& argument_filter_predicate);
  ArgumentFilterPredicate GetArgumentFilterPredicate() const;
  // Kept and handed back; nothing consults it here.
  using MetadataFilterPredicate =
      RepeatingCallback<bool(const std::string& metadata_name)>;
  void SetMetadataFilterPredicate(
      const MetadataFilterPredicate& metadata_filter_predicate);
  MetadataFilterPredicate GetMetadataFilterPredicate() const;

  void SetAddTraceEventOverrides(
      const AddTraceEventOverrideFunction& add_event_override,
      const OnFlushFunction& on_flush_callback,
      const UpdateDurationFunction& update_duration_callback);

  // Gives the calling thread its own event buffer when it runs a message
  // loop with a task runner and has not said it blocks that loop.
  void InitializeThreadLocalEventBufferIfSupported();

  // The add-event entry points; each returns the new event's handle, or a
  // null handle when nothing was stored. `args` may be null; what it holds
  // is moved into the event.
  TraceEventHandle AddTraceEvent(char phase,
                                 const unsigned char* category_group_enabled,
                                 const char* name,
                                 const char* scope,
                                 unsigned long long id,
                                 TraceArguments* args,
                                 unsigned int flags);
  TraceEventHandle AddTraceEventWithBindId(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      unsigned long long bind_id,
      TraceArguments* args,
      unsigned int flags);
  TraceEventHandle AddTraceEventWithProcessId(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      int process_id,
      TraceArguments* args,
      unsigned int flags);
  TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      int thread_id,
      const TimeTicks& timestamp,
      TraceArguments* args,
      unsigned int flags);
  TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      unsigned long long bind_id,
      int thread_id,
      const TimeTicks& timestamp,
      TraceArguments* args,
      unsigned int flags);
  // The core the others call.
  TraceEventHandle AddTraceEventWithThreadIdAndTimestamps(
      char phase,
      const unsigned char* category_group_enabled,
      const char* name,
      const char* scope,
      unsigned long long id,
      unsigned long long bind_id,
      int thread_id,
      const TimeTicks& timestamp,
      const ThreadTicks& thread_timestamp,
      TraceArguments* args,
      unsigned int flags);

  // Closes the complete event of `handle` now, on the calling thread.
  void UpdateTraceEventDuration(const unsigned char* category_group_enabled,
                                const char* name,
                                TraceEventHandle handle);
  void UpdateTraceEventDurationExplicit(
      const unsigned char* category_group_enabled,
      const char* name,
      TraceEventHandle handle,
      int thread_id,
      bool explicit_timestamps,
      const TimeTicks& now,
      const ThreadTicks& thread_now,
      int64_t thread_instruction_now);

  // Tells the filters of a filtered category that a complete event ended.
  void EndFilteredEvent(const unsigned char* category_group_enabled,
                        const char* name,
                        TraceEventHandle handle);

  // The stored event `handle` names, or null. The pointer is good only
  // while its chunk stays where it is: tests and the trace log's own
  // callers use it.
  TraceEvent* GetEventByHandle(TraceEventHandle handle);

  // The process id of every event, and the key of MangleEventId; the
  // operating system's id unless set.
  void SetProcessID(int process_id);
  int process_id() const { return process_id_.load(std::memory_order_relaxed); }
  // `id` made unique to this process.
  uint64_t MangleEventId(uint64_t id) {
    return id ^ process_id_hash_.load(std::memory_order_relaxed);
  }

  // Recomputes the state of one category, or of every category after
  // building the filters, from the modes and configurations in force.
  void UpdateCategoryState(TraceCategory* category)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void UpdateCategoryRegistry() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // Observers of tracing being switched on and off.
  void AddEnabledStateObserver(EnabledStateObserver* listener);
  void RemoveEnabledStateObserver(EnabledStateObserver* listener);
  void AddOwnedEnabledStateObserver(
      std::unique_ptr<EnabledStateObserver> listener);
  bool HasEnabledStateObserver(EnabledStateObserver* listener) const;
  // The synchronous observers, each entry counted.
  size_t GetObserverCountForTest() const;
  void AddAsyncEnabledStateObserver(
      WeakPtr<AsyncEnabledStateObserver> listener);
  void RemoveAsyncEnabledStateObserver(AsyncEnabledStateObserver* listener);
  bool HasAsyncEnabledStateObserver(AsyncEnabledStateObserver* listener) const;

  // Hands the recorded events to `cb` as JSON and starts a new buffer.
  // Asked while recording, it delivers nothing (one empty call) and logs a
  // WARNING. Threads that hold events of their own hand them back through
  // tasks on their runners, so the caller must run on a sequence, whose
  // tasks then deliver the output; a caller without one gets it at once,
  // without the events those threads still hold. `use_worker_thread`
  // writes the JSON off the caller's thread where a thread pool exists.
  void Flush(const OutputCallback& cb, bool use_worker_thread = false);
  // Stops recording and throws the events away; `cb` is told once, with
  // no events.
  void CancelTracing(const OutputCallback& cb);

  // The argument filter of a flush when the trace filters arguments and no
  // predicate was set: every event's arguments are stripped.
  static bool DefaultArgumentFilterPredicate(
      const char* category_group_name,
      const char* event_name,
      ArgumentNameFilterPredicate* arg_name_filter);

  // Queues a metadata event, stored (last queued first) when recording
  // ends. What `args` holds is moved into it.
  void AddMetadataEvent(const unsigned char* category_group_enabled,
                        const char* name,
                        TraceArguments* args,
                        unsigned int flags);

  // What the metadata events at the end of a recording say of the process
  // and its threads. A sort index of 0 and an empty name are not written.
  void SetProcessName(const std::string& process_name);
  void SetProcessSortIndex(int sort_index);
  // An empty label removes the id's label.
  void UpdateProcessLabel(int label_id, const std::string& current_label);
  void RemoveProcessLabel(int label_id);
  void SetThreadSortIndex(int thread_id, int sort_index);

  // The number of recordings started, or -1 while recording is off.
  int GetNumTracesRecorded();
  TraceLogStatus GetStatus() const;
  bool BufferIsFull() const;

  // Subtracted from every later timestamp; set it before tracing starts.
  void SetTimeOffset(TimeDelta offset);

  // The calling thread cannot run posted tasks in time: its events go to
  // the shared chunk from now on, and its own buffer hands its chunk back.
  void SetCurrentThreadBlocksMessageLoop();

  // MemoryDumpProvider: the memory tracing itself uses.
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override;

  // The filter of a predicate name nothing else knows.
  void SetFilterFactoryForTesting(FilterFactoryForTesting factory);
  // Replaces the buffer.
  void SetTraceBufferForTesting(std::unique_ptr<TraceBuffer> trace_buffer);
  // Every category off, and a new trace log in the old one's place. The
  // calling thread's own buffer goes with it; threads that still hold one
  // must have ended their message loops first.
  static void ResetForTesting();

  // The calling thread's own chunk (trace_log.cc).
  class ThreadLocalEventBuffer;

 private:
  class OptionalAutoLock;

  // An asynchronous observer and the sequence it is told on.
  struct RegisteredAsyncObserver {
    RegisteredAsyncObserver(WeakPtr<AsyncEnabledStateObserver> observer,
                            scoped_refptr<SequencedTaskRunner> task_runner);
    RegisteredAsyncObserver(RegisteredAsyncObserver&&);
    ~RegisteredAsyncObserver();

    WeakPtr<AsyncEnabledStateObserver> observer;
    scoped_refptr<SequencedTaskRunner> task_runner;
  };

  // The ways SetDisabledWhileLocked tells the observers.
  enum class Notify {
    // At once: the lock is released meanwhile.
    kNow,
    // Once the caller has let go of the lock (an add that filled the
    // buffer still holds a chunk).
    kDeferred,
  };

  TraceLog();
  ~TraceLog() override;

  void SetDisabledWhileLocked(uint8_t modes_to_disable, Notify notify)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // Tells the observers of a switch the buffer-full check made, if any.
  void NotifyDeferredDisabled() LOCKS_EXCLUDED(lock_);
  void DispatchToObservers(bool enabled, const Location& from_here)
      LOCKS_EXCLUDED(lock_, observer_lock_);

  // The steps of a flush; each task carries the generation the flush
  // began in and does nothing once another step has finished it.
  void FlushInternal(const OutputCallback& cb,
                     bool use_worker_thread,
                     bool discard_events) LOCKS_EXCLUDED(lock_);
  void FlushCurrentThread(int generation, bool discard_events)
      LOCKS_EXCLUDED(lock_);
  void OnFlushTimeout(int generation, bool discard_events)
      LOCKS_EXCLUDED(lock_);
  void FinishFlush(int generation, bool discard_events) LOCKS_EXCLUDED(lock_);
  static void ConvertTraceEventsToTraceFormat(
      std::unique_ptr<TraceBuffer> logged_events,
      const OutputCallback& flush_output_callback,
      const ArgumentFilterPredicate& argument_filter_predicate);

  // Stores the queued and the standard metadata events.
  void AddMetadataEventsWhileLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // One standard metadata event, with its one argument.
  void AddMetadataEventWhileLocked(int thread_id,
                                   const char* metadata_name,
                                   TraceArguments* args)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  std::unique_ptr<TraceBuffer> CreateTraceBuffer()
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void UseNextTraceBuffer() EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void CheckIfBufferIsFullWhileLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_);
  TraceEvent* AddEventToThreadSharedChunkWhileLocked(TraceEventHandle* handle,
                                                     bool check_buffer_is_full)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  TraceEvent* GetEventByHandleInternal(TraceEventHandle handle,
                                       OptionalAutoLock* lock);
  bool CheckGeneration(int generation) const {
    return generation == this->generation();
  }
  int generation() const { return generation_.load(std::memory_order_acquire); }

  // Whether to add the event at all; notes the calling thread's name.
  bool ShouldAddAfterUpdatingState(char phase,
                                   const unsigned char* category_group_enabled,
                                   const char* name,
                                   unsigned long long id,
                                   int thread_id,
                                   TraceArguments* args);
  void UpdateThreadName(int thread_id, const char* new_name)
      LOCKS_EXCLUDED(thread_info_lock_);

  // The coloured console line of an event (`trace_event` may be null).
  std::string EventToConsoleMessage(char phase,
                                    const TimeTicks& timestamp,
                                    const TraceEvent* trace_event)
      LOCKS_EXCLUDED(thread_info_lock_);

  // Builds the filters of the filter configurations in force.
  void CreateFiltersForTraceConfig() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  TimeTicks OffsetNow() const;
  TimeTicks OffsetTimestamp(const TimeTicks& timestamp) const;

  mutable Lock lock_;
  // Taken after lock_ when both are held.
  mutable Lock thread_info_lock_ ACQUIRED_AFTER(lock_);
  std::atomic<uint8_t> enabled_modes_{0};
  int num_traces_recorded_ GUARDED_BY(lock_) = 0;
  std::unique_ptr<TraceBuffer> logged_events_ GUARDED_BY(lock_);
  // Queued by AddMetadataEvent until recording ends.
  std::vector<std::unique_ptr<TraceEvent>> metadata_events_ GUARDED_BY(lock_);

  // Taken only while lock_ is released.
  mutable Lock observer_lock_;
  // Set while observers are told of a switch, and from a buffer-full
  // switch until the add that made it has told them.
  bool dispatching_to_observers_ GUARDED_BY(lock_) = false;
  // Written under lock_; read without it after every add.
  std::atomic<bool> disabled_notification_pending_{false};
  std::vector<EnabledStateObserver*> enabled_state_observers_
      GUARDED_BY(observer_lock_);
  std::map<AsyncEnabledStateObserver*, RegisteredAsyncObserver> async_observers_
      GUARDED_BY(observer_lock_);
  std::vector<std::unique_ptr<EnabledStateObserver>>
      owned_enabled_state_observers_ GUARDED_BY(observer_lock_);

  std::string process_name_ GUARDED_BY(lock_);
  std::unordered_map<int, std::string> process_labels_ GUARDED_BY(lock_);
  int process_sort_index_ GUARDED_BY(lock_) = 0;
  std::unordered_map<int, int> thread_sort_indices_ GUARDED_BY(lock_);

  // A thread's names, joined by ",".
  std::unordered_map<int, std::string> thread_names_
      GUARDED_BY(thread_info_lock_);
  std::unordered_map<int, std::stack<TimeTicks>> thread_event_start_times_
      GUARDED_BY(thread_info_lock_);
  std::unordered_map<std::string, int> thread_colors_
      GUARDED_BY(thread_info_lock_);

  const Time process_creation_time_;
  TimeTicks buffer_limit_reached_timestamp_ GUARDED_BY(lock_);

  std::atomic<uint64_t> process_id_hash_{0};
  std::atomic<int> process_id_{0};
  std::atomic<int64_t> time_offset_us_{0};
  std::atomic<unsigned int> trace_options_{kInternalRecordUntilFull};

  TraceConfig trace_config_ GUARDED_BY(lock_);
  TraceConfig::EventFilters enabled_event_filters_ GUARDED_BY(lock_);

  // The task runner of each thread that has its own buffer, by thread id.
  std::unordered_map<int, scoped_refptr<SingleThreadTaskRunner>>
      thread_task_runners_ GUARDED_BY(lock_);

  // The chunk of threads without their own buffer.
  std::unique_ptr<TraceBufferChunk> thread_shared_chunk_ GUARDED_BY(lock_);
  size_t thread_shared_chunk_index_ GUARDED_BY(lock_) = 0;

  // The flush in progress: its output, and the sequence of its caller,
  // where its last steps run. No runner, no flush in progress.
  OutputCallback flush_output_callback_ GUARDED_BY(lock_);
  scoped_refptr<SequencedTaskRunner> flush_task_runner_ GUARDED_BY(lock_);
  std::atomic<bool> use_worker_thread_{false};

  ArgumentFilterPredicate argument_filter_predicate_ GUARDED_BY(lock_);
  MetadataFilterPredicate metadata_filter_predicate_ GUARDED_BY(lock_);

  // Raised with every new buffer; thread buffers made for an older one
  // delete their chunks instead of handing them back.
  std::atomic<int> generation_{0};

  std::atomic<AddTraceEventOverrideFunction> add_trace_event_override_{nullptr};
  std::atomic<OnFlushFunction> on_flush_override_{nullptr};
  std::atomic<UpdateDurationFunction> update_duration_override_{nullptr};

  FilterFactoryForTesting filter_factory_for_testing_ GUARDED_BY(lock_) =
      nullptr;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_LOG_H_
