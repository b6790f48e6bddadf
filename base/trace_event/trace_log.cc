#include "base/trace_event/trace_log.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop_current.h"
#include "base/process/process.h"
#include "base/process/process_handle.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/spinning_lock.h"
#include "base/system/sys_info.h"
#include "base/task/post_task.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread_id_name_manager.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time_override.h"
#include "base/trace_event/category_registry.h"
#include "base/trace_event/event_name_filter.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/heap_profiler_event_filter.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/thread_instruction_count.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_category.h"
#include "base/trace_event/trace_event_filter.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

namespace {

// Buffer sizes in chunks, when the configuration gives none.
constexpr size_t kTraceBufferChunkSize =
    TraceBufferChunk::kTraceBufferChunkSize;
constexpr size_t kTraceEventVectorBigBufferChunks = 8000000;
constexpr size_t kTraceEventVectorBufferChunks = 4000;
constexpr size_t kTraceEventRingBufferChunks = 1000;
constexpr size_t kEchoToConsoleTraceEventBufferChunks = 256;

// A flush waits this long for the threads that hold chunks.
constexpr TimeDelta kThreadFlushTimeout = TimeDelta::FromSeconds(3);
// A flush fragment is handed out once it is longer than this; each is
// reserved a little larger, so that the event that takes it past the
// limit mostly fits.
constexpr size_t kTraceEventBufferSizeInBytes = 100 * 1024;
constexpr size_t kTraceEventBufferReserveInBytes = 128000;

// The most event filters, one per bit of a category's filter bitmap.
constexpr size_t kMaxTraceEventFilters = 32;

// Per thread. The pointers are plain and trivially destroyed, so that they
// stay readable while the thread's other thread-local objects go away.
thread_local constinit TraceLog::ThreadLocalEventBuffer*
    t_thread_local_event_buffer = nullptr;
thread_local constinit bool t_thread_blocks_message_loop = false;
// Set while the trace log works on this thread: events emitted meanwhile
// (from a filter, or by the echo's own log line) are dropped instead of
// deadlocking.
thread_local constinit bool t_thread_is_in_trace_event = false;
// The name last seen for this thread, an interned pointer.
thread_local constinit const char* t_current_thread_name = nullptr;

class AutoThreadLocalBoolean {
 public:
  explicit AutoThreadLocalBoolean(bool* flag) : flag_(flag) { *flag_ = true; }
  AutoThreadLocalBoolean(const AutoThreadLocalBoolean&) = delete;
  AutoThreadLocalBoolean& operator=(const AutoThreadLocalBoolean&) = delete;
  ~AutoThreadLocalBoolean() { *flag_ = false; }

 private:
  bool* const flag_;
};

// The process-wide filters, one place per filter configuration in force;
// a place may be empty. A list is built whole under the trace log's lock
// and then published; adding threads read it through their category's
// bitmap without that lock, so a list is deleted only once no thread can
// still be inside one of its filters.
struct FilterList {
  size_t count = 0;
  std::unique_ptr<TraceEventFilter> places[kMaxTraceEventFilters];
};
std::atomic<FilterList*> g_filter_list{nullptr};
// Threads between loading the list and being done with its filters.
std::atomic<int> g_filter_readers{0};
// Set on a thread while it is inside the filters.
thread_local constinit bool t_thread_is_in_filters = false;

// Calls `function` with each filter whose bit `category` has set, lowest
// bit first.
template <typename Function>
void ForEachCategoryFilter(const TraceCategory* category, Function function) {
  uint32_t filter_bitmap = category->enabled_filters();
  if (!filter_bitmap)
    return;
  // Counted before the list is loaded, and both sequentially consistent:
  // a clear that takes the list away afterwards sees this reader and waits
  // for it; one that took it before leaves this reader the next list.
  g_filter_readers.fetch_add(1, std::memory_order_seq_cst);
  const bool was_in_filters = t_thread_is_in_filters;
  t_thread_is_in_filters = true;
  if (const FilterList* list = g_filter_list.load(std::memory_order_seq_cst)) {
    for (size_t index = 0; filter_bitmap && index < list->count;
         filter_bitmap >>= 1, index++) {
      if ((filter_bitmap & 1) && list->places[index])
        function(list->places[index].get());
    }
  }
  t_thread_is_in_filters = was_in_filters;
  g_filter_readers.fetch_sub(1, std::memory_order_release);
}

// Empties the list. It is called when no mode is on, so every category's
// bitmap is already empty: the only readers left are those that read a
// bitmap before it was cleared, and they are waited for. Filters must not
// wait for the trace log's lock, which the caller may hold.
void ClearFilters() {
  FilterList* list = g_filter_list.exchange(nullptr, std::memory_order_seq_cst);
  if (!list)
    return;
  // From inside a filter the list cannot be let go: this thread itself is
  // still in it. It is kept for good instead.
  if (t_thread_is_in_filters)
    return;
  while (g_filter_readers.load(std::memory_order_seq_cst))
    PlatformThread::YieldCurrentThread();
  delete list;
}

void MakeHandle(uint32_t chunk_seq,
                size_t chunk_index,
                size_t event_index,
                TraceEventHandle* handle) {
  handle->chunk_seq = chunk_seq;
  handle->chunk_index = static_cast<unsigned>(chunk_index);
  handle->event_index = static_cast<unsigned>(event_index);
}

// Where the trace log lives: destroyed and made again in place only by
// ResetForTesting.
alignas(TraceLog) unsigned char g_trace_log_storage[sizeof(TraceLog)];
std::atomic<TraceLog*> g_trace_log{nullptr};

}  // namespace

// Takes the trace log's lock on the first request and holds it until the
// end of the scope.
class TraceLog::OptionalAutoLock {
 public:
  explicit OptionalAutoLock(Lock* lock) : lock_(lock) {}
  OptionalAutoLock(const OptionalAutoLock&) = delete;
  OptionalAutoLock& operator=(const OptionalAutoLock&) = delete;
  ~OptionalAutoLock() NO_THREAD_SAFETY_ANALYSIS {
    if (locked_)
      lock_->Release();
  }

  void EnsureAcquired() NO_THREAD_SAFETY_ANALYSIS {
    if (!locked_) {
      AcquireSpinning(*lock_);
      locked_ = true;
    }
  }
  void Release() NO_THREAD_SAFETY_ANALYSIS {
    if (locked_) {
      lock_->Release();
      locked_ = false;
    }
  }

 private:
  Lock* const lock_;
  bool locked_ = false;
};

// The calling thread's own chunk, filled without the lock. It lives while
// the thread's message loop does; a thread whose loop ends, or that says it
// blocks its loop, hands its chunk back.
class TraceLog::ThreadLocalEventBuffer
    : public MessageLoopCurrent::DestructionObserver,
      public MemoryDumpProvider {
 public:
  explicit ThreadLocalEventBuffer(TraceLog* trace_log);
  ThreadLocalEventBuffer(const ThreadLocalEventBuffer&) = delete;
  ThreadLocalEventBuffer& operator=(const ThreadLocalEventBuffer&) = delete;
  ~ThreadLocalEventBuffer() override;

  TraceEvent* AddTraceEvent(TraceEventHandle* handle);

  TraceEvent* GetEventByHandle(TraceEventHandle handle) {
    if (!chunk_ || handle.chunk_seq != chunk_->seq() ||
        handle.chunk_index != chunk_index_) {
      return nullptr;
    }
    return chunk_->GetEventAt(handle.event_index);
  }

  int generation() const { return generation_; }

 private:
  // MessageLoopCurrent::DestructionObserver:
  void WillDestroyCurrentMessageLoop() override;
  // MemoryDumpProvider:
  bool OnMemoryDump(const MemoryDumpArgs& args,
                    ProcessMemoryDump* pmd) override;

  // Hands the chunk back when it belongs to the current buffer; an older
  // buffer's chunk is deleted.
  void FlushWhileLocked() EXCLUSIVE_LOCKS_REQUIRED(trace_log_->lock_);

  // The trace log outlives every thread buffer.
  TraceLog* const trace_log_;
  std::unique_ptr<TraceBufferChunk> chunk_;
  size_t chunk_index_ = 0;
  const int generation_;
};

TraceLog::ThreadLocalEventBuffer::ThreadLocalEventBuffer(TraceLog* trace_log)
    : trace_log_(trace_log), generation_(trace_log->generation()) {
  MessageLoopCurrent::Get().AddDestructionObserver(this);
  scoped_refptr<SingleThreadTaskRunner> task_runner =
      ThreadTaskRunnerHandle::Get();
  // Asked on this thread, where the chunk is used without a lock.
  MemoryDumpManager::GetInstance()->RegisterDumpProvider(
      this, "ThreadLocalEventBuffer", task_runner);
  AutoLock lock(trace_log_->lock_);
  trace_log_->thread_task_runners_[PlatformThread::CurrentId()] =
      std::move(task_runner);
}

TraceLog::ThreadLocalEventBuffer::~ThreadLocalEventBuffer() {
  // The loop may be mid-destruction (this is one of its observers); the
  // thread still runs it until the observers are told.
  if (MessageLoopCurrent::IsSet())
    MessageLoopCurrent::Get().RemoveDestructionObserver(this);
  MemoryDumpManager::GetInstance()->UnregisterDumpProvider(this);
  {
    AutoLock lock(trace_log_->lock_);
    FlushWhileLocked();
    trace_log_->thread_task_runners_.erase(PlatformThread::CurrentId());
  }
  t_thread_local_event_buffer = nullptr;
}

TraceEvent* TraceLog::ThreadLocalEventBuffer::AddTraceEvent(
    TraceEventHandle* handle) {
  if (!chunk_ || chunk_->IsFull()) {
    // One turn of the lock hands the full chunk back and takes the next:
    // every thread comes here once per 64 events.
    SpinningAutoLock lock(trace_log_->lock_);
    if (chunk_) {
      FlushWhileLocked();
      chunk_.reset();
    }
    chunk_ = trace_log_->logged_events_->GetChunk(&chunk_index_);
    trace_log_->CheckIfBufferIsFullWhileLocked();
  }
  if (!chunk_)
    return nullptr;

  size_t event_index;
  TraceEvent* trace_event = chunk_->AddTraceEvent(&event_index);
  if (trace_event && handle)
    MakeHandle(chunk_->seq(), chunk_index_, event_index, handle);
  return trace_event;
}

void TraceLog::ThreadLocalEventBuffer::WillDestroyCurrentMessageLoop() {
  delete this;
}

bool TraceLog::ThreadLocalEventBuffer::OnMemoryDump(const MemoryDumpArgs& args,
                                                    ProcessMemoryDump* pmd) {
  if (!chunk_)
    return true;
  TraceEventMemoryOverhead overhead;
  chunk_->EstimateTraceMemoryOverhead(&overhead);
  // Called on this buffer's own thread.
  const std::string dump_base_name = StringPrintf(
      "tracing/thread_%d", static_cast<int>(PlatformThread::CurrentId()));
  overhead.DumpInto(dump_base_name.c_str(), pmd);
  return true;
}

void TraceLog::ThreadLocalEventBuffer::FlushWhileLocked() {
  if (!chunk_)
    return;
  if (trace_log_->CheckGeneration(generation_)) {
    trace_log_->logged_events_->ReturnChunk(chunk_index_, std::move(chunk_));
  } else {
    chunk_.reset();
  }
}

TraceLog::RegisteredAsyncObserver::RegisteredAsyncObserver(
    WeakPtr<AsyncEnabledStateObserver> observer,
    scoped_refptr<SequencedTaskRunner> task_runner)
    : observer(std::move(observer)), task_runner(std::move(task_runner)) {}
TraceLog::RegisteredAsyncObserver::RegisteredAsyncObserver(
    RegisteredAsyncObserver&&) = default;
TraceLog::RegisteredAsyncObserver::~RegisteredAsyncObserver() = default;

// static
TraceLog* TraceLog::GetInstance() {
  TraceLog* trace_log = g_trace_log.load(std::memory_order_acquire);
  if (trace_log) [[likely]]
    return trace_log;
  // Made once, safely against concurrent first use, and never destroyed:
  // emitters may add events until the process ends.
  static TraceLog* const instance = [] {
    TraceLog* made = new (g_trace_log_storage) TraceLog();
    g_trace_log.store(made, std::memory_order_release);
    return made;
  }();
  return instance;
}

// static
void TraceLog::ResetForTesting() {
  TraceLog* trace_log = g_trace_log.load(std::memory_order_acquire);
  if (!trace_log)
    return;
  {
    AutoLock lock(trace_log->lock_);
    CategoryRegistry::ResetForTesting();
  }
  delete t_thread_local_event_buffer;
  t_thread_blocks_message_loop = false;
  t_current_thread_name = nullptr;
  ClearFilters();
  trace_log->~TraceLog();
  new (trace_log) TraceLog();
}

TraceLog::TraceLog()
    : process_creation_time_(Process::Current().CreationTime()) {
  CategoryRegistry::Initialize();
  SetProcessID(static_cast<int>(GetCurrentProcId()));
  {
    AutoLock lock(lock_);
    logged_events_ = CreateTraceBuffer();
  }
  MemoryDumpManager::GetInstance()->RegisterDumpProvider(this, "TraceLog",
                                                         nullptr);
}

TraceLog::~TraceLog() {
  // Only ResetForTesting destroys a trace log; the one it makes in the
  // same place registers again.
  MemoryDumpManager::GetInstance()->UnregisterDumpProvider(this);
}

// static
const unsigned char* TraceLog::GetCategoryGroupEnabled(const char* name) {
  TraceLog* trace_log = GetInstance();
  if (TraceCategory* category = CategoryRegistry::GetCategoryByName(name))
    return category->state_ptr();
  TraceCategory* category = nullptr;
  AutoLock lock(trace_log->lock_);
  CategoryRegistry::GetOrCreateCategoryLocked(
      name,
      [](TraceCategory* new_category) NO_THREAD_SAFETY_ANALYSIS {
        // Made with the trace log's lock held.
        GetInstance()->UpdateCategoryState(new_category);
      },
      &category);
  return category->state_ptr();
}

// static
const char* TraceLog::GetCategoryGroupName(
    const unsigned char* category_group_enabled) {
  return CategoryRegistry::GetCategoryByStatePtr(category_group_enabled)
      ->name();
}

void TraceLog::UpdateCategoryState(TraceCategory* category) {
  uint8_t state = 0;
  const uint8_t modes = enabled_modes();
  if (modes & RECORDING) {
    // Metadata is recorded whenever anything is.
    if (category == CategoryRegistry::kCategoryMetadata ||
        trace_config_.IsCategoryGroupEnabled(category->name())) {
      state |= TraceCategory::ENABLED_FOR_RECORDING;
    }
  }
  uint32_t enabled_filters_bitmap = 0;
  const size_t filters =
      std::min(enabled_event_filters_.size(), kMaxTraceEventFilters);
  for (size_t index = 0; index < filters; ++index) {
    if (enabled_event_filters_[index].IsCategoryGroupEnabled(
            category->name())) {
      state |= TraceCategory::ENABLED_FOR_FILTERING;
      enabled_filters_bitmap |= 1u << index;
    }
  }
  category->set_enabled_filters(enabled_filters_bitmap);
  category->set_state(state);
}

void TraceLog::UpdateCategoryRegistry() {
  CreateFiltersForTraceConfig();
  for (TraceCategory& category : CategoryRegistry::GetAllCategories())
    UpdateCategoryState(&category);
}

void TraceLog::CreateFiltersForTraceConfig() {
  if (!(enabled_modes() & FILTERING))
    return;
  // The list stays until an enable that finds nothing on empties it.
  if (g_filter_list.load(std::memory_order_relaxed))
    return;
  auto list = std::make_unique<FilterList>();
  for (const TraceConfig::EventFilterConfig& filter_config :
       enabled_event_filters_) {
    if (list->count >= kMaxTraceEventFilters)
      break;
    std::unique_ptr<TraceEventFilter> new_filter;
    const std::string& predicate_name = filter_config.predicate_name();
    if (predicate_name == EventNameFilter::kName) {
      auto allowlist = std::make_unique<std::unordered_set<std::string>>();
      if (!filter_config.GetArgAsSet("event_name_whitelist", allowlist.get())) {
        LOG(ERROR) << "Event filter \"" << predicate_name
                   << "\" has no \"event_name_whitelist\" list: it keeps no "
                      "event";
      }
      new_filter = std::make_unique<EventNameFilter>(std::move(allowlist));
    } else if (predicate_name == HeapProfilerEventFilter::kName) {
      new_filter = std::make_unique<HeapProfilerEventFilter>();
    } else {
      if (filter_factory_for_testing_)
        new_filter = filter_factory_for_testing_(predicate_name);
      if (!new_filter)
        LOG(ERROR) << "Unknown trace filter " << predicate_name;
    }
    list->places[list->count++] = std::move(new_filter);
  }
  // No configuration, no list: a later enable of filtering builds one.
  if (list->count)
    g_filter_list.store(list.release(), std::memory_order_seq_cst);
}

// static
unsigned int TraceLog::GetInternalOptionsFromTraceConfig(
    const TraceConfig& config) {
  const unsigned int argument_filter = config.IsArgumentFilterEnabled()
                                           ? kInternalEnableArgumentFilter
                                           : kInternalNone;
  switch (config.GetTraceRecordMode()) {
    case RECORD_UNTIL_FULL:
      return kInternalRecordUntilFull | argument_filter;
    case RECORD_CONTINUOUSLY:
      return kInternalRecordContinuously | argument_filter;
    case ECHO_TO_CONSOLE:
      return kInternalEchoToConsole | argument_filter;
    case RECORD_AS_MUCH_AS_POSSIBLE:
      return kInternalRecordAsMuchAsPossible | argument_filter;
  }
  return kInternalNone;
}

void TraceLog::SetEnabled(const TraceConfig& trace_config,
                          uint8_t modes_to_enable) {
  {
    AutoLock lock(lock_);
    const unsigned int new_options =
        GetInternalOptionsFromTraceConfig(trace_config);
    const unsigned int old_options = trace_options();

    // Switching from an observer's call (or while a buffer-full switch is
    // still being told) changes nothing.
    if (dispatching_to_observers_)
      return;

    if (!enabled_modes())
      ClearFilters();

    const uint8_t old_modes = enabled_modes();
    if (modes_to_enable & RECORDING) {
      if (old_modes & RECORDING)
        trace_config_.Merge(trace_config);
      else
        trace_config_ = trace_config;
    }

    if ((modes_to_enable & FILTERING) && enabled_event_filters_.empty())
      enabled_event_filters_ = trace_config.event_filters();
    // So that GetCurrentTraceConfig shows exactly the filters in force.
    trace_config_.SetEventFilters(enabled_event_filters_);

    enabled_modes_.store(old_modes | modes_to_enable,
                         std::memory_order_relaxed);
    UpdateCategoryRegistry();

    if (!(modes_to_enable & RECORDING) || (old_modes & RECORDING))
      return;

    if (new_options != old_options ||
        trace_config_.GetTraceBufferSizeInEvents() > 0) {
      trace_options_.store(new_options, std::memory_order_relaxed);
      UseNextTraceBuffer();
    }
    num_traces_recorded_++;
    UpdateCategoryRegistry();
    dispatching_to_observers_ = true;
  }
  DispatchToObservers(
      true, Location::CreateFromHere("SetEnabled", __FILE__, __LINE__));
  AutoLock lock(lock_);
  dispatching_to_observers_ = false;
}

void TraceLog::SetDisabled() {
  SetDisabled(RECORDING);
}

void TraceLog::SetDisabled(uint8_t modes_to_disable) {
  AutoLock lock(lock_);
  SetDisabledWhileLocked(modes_to_disable, Notify::kNow);
}

void TraceLog::SetDisabledWhileLocked(uint8_t modes_to_disable, Notify notify) {
  modes_to_disable &= enabled_modes();
  if (!modes_to_disable || dispatching_to_observers_)
    return;

  enabled_modes_.store(enabled_modes() & ~modes_to_disable,
                       std::memory_order_relaxed);
  if (modes_to_disable & FILTERING)
    enabled_event_filters_.clear();
  if (modes_to_disable & RECORDING)
    trace_config_.Clear();
  // The filter list stays: threads still adding an event may be using it.
  UpdateCategoryRegistry();

  if (!(modes_to_disable & RECORDING))
    return;

  AddMetadataEventsWhileLocked();
  // Those no record was had for are dropped.
  metadata_events_.clear();

  dispatching_to_observers_ = true;
  if (notify == Notify::kDeferred) {
    // An add holds a chunk of the buffer while it is here: the lock must
    // not be let go before the add is done with it.
    disabled_notification_pending_.store(true, std::memory_order_relaxed);
    return;
  }
  // Observers are told with the lock released; the caller gets it back.
  lock_.Release();
  DispatchToObservers(false, Location::CreateFromHere("SetDisabledWhileLocked",
                                                      __FILE__, __LINE__));
  lock_.Acquire();
  dispatching_to_observers_ = false;
}

void TraceLog::NotifyDeferredDisabled() {
  // Asked after every add: only a set flag is worth the lock.
  if (!disabled_notification_pending_.load(std::memory_order_relaxed))
    return;
  {
    AutoLock lock(lock_);
    if (!disabled_notification_pending_.exchange(false,
                                                 std::memory_order_relaxed)) {
      return;
    }
  }
  DispatchToObservers(false, Location::CreateFromHere("SetDisabledWhileLocked",
                                                      __FILE__, __LINE__));
  AutoLock lock(lock_);
  dispatching_to_observers_ = false;
}

void TraceLog::DispatchToObservers(bool enabled, const Location& from_here) {
  // Copies, taken under the observer lock and used without it: an observer
  // may add or remove observers (itself included) while it is told.
  std::vector<EnabledStateObserver*> observers;
  std::vector<RegisteredAsyncObserver> async_observers;
  {
    AutoLock lock(observer_lock_);
    observers = enabled_state_observers_;
    async_observers.reserve(async_observers_.size());
    for (const auto& entry : async_observers_) {
      async_observers.emplace_back(entry.second.observer,
                                   entry.second.task_runner);
    }
  }
  for (EnabledStateObserver* observer : observers) {
    // One removed by an earlier observer may be gone already.
    if (!HasEnabledStateObserver(observer))
      continue;
    if (enabled)
      observer->OnTraceLogEnabled();
    else
      observer->OnTraceLogDisabled();
  }
  for (const RegisteredAsyncObserver& entry : async_observers) {
    entry.task_runner->PostTask(
        from_here,
        BindOnce(enabled ? &AsyncEnabledStateObserver::OnTraceLogEnabled
                         : &AsyncEnabledStateObserver::OnTraceLogDisabled,
                 entry.observer));
  }
}

TraceConfig TraceLog::GetCurrentTraceConfig() const {
  AutoLock lock(lock_);
  return trace_config_;
}

void TraceLog::SetArgumentFilterPredicate(
    const ArgumentFilterPredicate& argument_filter_predicate) {
  AutoLock lock(lock_);
  argument_filter_predicate_ = argument_filter_predicate;
}

ArgumentFilterPredicate TraceLog::GetArgumentFilterPredicate() const {
  AutoLock lock(lock_);
  return argument_filter_predicate_;
}

void TraceLog::SetMetadataFilterPredicate(
    const MetadataFilterPredicate& metadata_filter_predicate) {
  AutoLock lock(lock_);
  metadata_filter_predicate_ = metadata_filter_predicate;
}

TraceLog::MetadataFilterPredicate TraceLog::GetMetadataFilterPredicate() const {
  AutoLock lock(lock_);
  return metadata_filter_predicate_;
}

void TraceLog::SetAddTraceEventOverrides(
    const AddTraceEventOverrideFunction& add_event_override,
    const OnFlushFunction& on_flush_callback,
    const UpdateDurationFunction& update_duration_callback) {
  add_trace_event_override_.store(add_event_override,
                                  std::memory_order_release);
  on_flush_override_.store(on_flush_callback, std::memory_order_release);
  update_duration_override_.store(update_duration_callback,
                                  std::memory_order_release);
}

std::unique_ptr<TraceBuffer> TraceLog::CreateTraceBuffer() {
  HeapProfilerScopedIgnore ignore;
  const unsigned int options = trace_options();
  // Sized from the configuration's events; its kilobytes are not used.
  const size_t config_buffer_chunks = static_cast<size_t>(
      trace_config_.GetTraceBufferSizeInEvents() / kTraceBufferChunkSize);
  auto chunks_or = [config_buffer_chunks](size_t default_chunks) {
    return config_buffer_chunks ? config_buffer_chunks : default_chunks;
  };
  if (options & kInternalRecordContinuously) {
    return TraceBuffer::CreateTraceBufferRingBuffer(
        chunks_or(kTraceEventRingBufferChunks));
  }
  if (options & kInternalEchoToConsole) {
    return TraceBuffer::CreateTraceBufferRingBuffer(
        chunks_or(kEchoToConsoleTraceEventBufferChunks));
  }
  if (options & kInternalRecordAsMuchAsPossible) {
    return TraceBuffer::CreateTraceBufferVectorOfSize(
        chunks_or(kTraceEventVectorBigBufferChunks));
  }
  return TraceBuffer::CreateTraceBufferVectorOfSize(
      chunks_or(kTraceEventVectorBufferChunks));
}

void TraceLog::UseNextTraceBuffer() {
  logged_events_ = CreateTraceBuffer();
  generation_.fetch_add(1, std::memory_order_acq_rel);
  thread_shared_chunk_.reset();
  thread_shared_chunk_index_ = 0;
}

void TraceLog::CheckIfBufferIsFullWhileLocked() {
  if (!logged_events_->IsFull())
    return;
  if (buffer_limit_reached_timestamp_.is_null())
    buffer_limit_reached_timestamp_ = OffsetNow();
  SetDisabledWhileLocked(RECORDING, Notify::kDeferred);
}

TraceEvent* TraceLog::AddEventToThreadSharedChunkWhileLocked(
    TraceEventHandle* handle,
    bool check_buffer_is_full) {
  if (thread_shared_chunk_ && thread_shared_chunk_->IsFull()) {
    logged_events_->ReturnChunk(thread_shared_chunk_index_,
                                std::move(thread_shared_chunk_));
  }
  if (!thread_shared_chunk_) {
    thread_shared_chunk_ =
        logged_events_->GetChunk(&thread_shared_chunk_index_);
    if (check_buffer_is_full) {
      CheckIfBufferIsFullWhileLocked();
      // Ending the recording there stores the metadata events in this
      // same chunk, which they may have filled.
      if (thread_shared_chunk_ && thread_shared_chunk_->IsFull()) {
        logged_events_->ReturnChunk(thread_shared_chunk_index_,
                                    std::move(thread_shared_chunk_));
        thread_shared_chunk_ =
            logged_events_->GetChunk(&thread_shared_chunk_index_);
      }
    }
  }
  if (!thread_shared_chunk_)
    return nullptr;

  size_t event_index;
  TraceEvent* trace_event = thread_shared_chunk_->AddTraceEvent(&event_index);
  if (trace_event && handle) {
    MakeHandle(thread_shared_chunk_->seq(), thread_shared_chunk_index_,
               event_index, handle);
  }
  return trace_event;
}

void TraceLog::InitializeThreadLocalEventBufferIfSupported() {
  if (t_thread_blocks_message_loop)
    return;
  ThreadLocalEventBuffer* thread_local_event_buffer =
      t_thread_local_event_buffer;
  // The common case: a buffer for the current generation, which only a
  // thread with a loop and a task runner has.
  if (thread_local_event_buffer &&
      CheckGeneration(thread_local_event_buffer->generation())) [[likely]] {
    return;
  }
  if (!MessageLoopCurrent::IsSet() || !ThreadTaskRunnerHandle::IsSet())
    return;
  HeapProfilerScopedIgnore ignore;
  if (thread_local_event_buffer) {
    // Made for an older buffer; it deletes its chunk and clears the slot.
    delete thread_local_event_buffer;
  }
  t_thread_local_event_buffer = new ThreadLocalEventBuffer(this);
}

bool TraceLog::ShouldAddAfterUpdatingState(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    unsigned long long id,
    int thread_id,
    TraceArguments* args) {
  if (!*category_group_enabled || t_thread_is_in_trace_event)
    return false;
  if (thread_id != static_cast<int>(PlatformThread::CurrentId()))
    return true;
  // Names are interned: a changed pointer is a changed name.
  const char* new_name =
      ThreadIdNameManager::GetInstance()->GetNameForCurrentThread();
  if (new_name != t_current_thread_name && new_name && *new_name) {
    t_current_thread_name = new_name;
    UpdateThreadName(thread_id, new_name);
  }
  return true;
}

void TraceLog::UpdateThreadName(int thread_id, const char* new_name) {
  AutoLock thread_info_lock(thread_info_lock_);
  auto existing_name = thread_names_.find(thread_id);
  if (existing_name == thread_names_.end()) {
    thread_names_[thread_id] = new_name;
    return;
  }
  // A thread's names, each once, in the order it had them.
  std::vector<StringPiece> existing_names = SplitStringPiece(
      existing_name->second, ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY);
  if (std::find(existing_names.begin(), existing_names.end(),
                StringPiece(new_name)) != existing_names.end()) {
    return;
  }
  if (!existing_names.empty())
    existing_name->second.push_back(',');
  existing_name->second.append(new_name);
}

TraceEventHandle TraceLog::AddTraceEvent(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    TraceArguments* args,
    unsigned int flags) {
  const int thread_id = static_cast<int>(PlatformThread::CurrentId());
  const TimeTicks now = TimeTicksNowIgnoringOverride();
  return AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id,
      /*bind_id=*/0, thread_id, now, args, flags);
}

TraceEventHandle TraceLog::AddTraceEventWithBindId(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    TraceArguments* args,
    unsigned int flags) {
  const int thread_id = static_cast<int>(PlatformThread::CurrentId());
  const TimeTicks now = TimeTicksNowIgnoringOverride();
  return AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id, bind_id, thread_id, now,
      args, flags | TRACE_EVENT_FLAG_HAS_BIND_ID);
}

TraceEventHandle TraceLog::AddTraceEventWithProcessId(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int process_id,
    TraceArguments* args,
    unsigned int flags) {
  const TimeTicks now = TimeTicksNowIgnoringOverride();
  return AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id,
      /*bind_id=*/0, process_id, now, args,
      flags | TRACE_EVENT_FLAG_HAS_PROCESS_ID);
}

TraceEventHandle TraceLog::AddTraceEventWithThreadIdAndTimestamp(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int thread_id,
    const TimeTicks& timestamp,
    TraceArguments* args,
    unsigned int flags) {
  return AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id,
      /*bind_id=*/0, thread_id, timestamp, args, flags);
}

TraceEventHandle TraceLog::AddTraceEventWithThreadIdAndTimestamp(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    int thread_id,
    const TimeTicks& timestamp,
    TraceArguments* args,
    unsigned int flags) {
  ThreadTicks thread_now;
  // Thread time only for the calling thread, and only when the emitter
  // did not give its own times or another process's id.
  if (!(flags & (TRACE_EVENT_FLAG_EXPLICIT_TIMESTAMP |
                 TRACE_EVENT_FLAG_HAS_PROCESS_ID)) &&
      thread_id == static_cast<int>(PlatformThread::CurrentId())) {
    thread_now = ThreadTicksNowIgnoringOverride();
  }
  return AddTraceEventWithThreadIdAndTimestamps(
      phase, category_group_enabled, name, scope, id, bind_id, thread_id,
      timestamp, thread_now, args, flags);
}

TraceEventHandle TraceLog::AddTraceEventWithThreadIdAndTimestamps(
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
    unsigned int flags) NO_THREAD_SAFETY_ANALYSIS {
  TraceEventHandle handle;
  if (!ShouldAddAfterUpdatingState(phase, category_group_enabled, name, id,
                                   thread_id, args)) {
    return handle;
  }
  AutoThreadLocalBoolean thread_is_in_trace_event(&t_thread_is_in_trace_event);

  // Flow ids local to this process are made unique to it, as event ids
  // are.
  if ((flags & (TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT)) &&
      (flags & TRACE_EVENT_FLAG_HAS_LOCAL_ID)) {
    bind_id = MangleEventId(bind_id);
  }

  const TimeTicks offset_event_timestamp = OffsetTimestamp(timestamp);
  int64_t thread_instruction_now = ThreadInstructionCount::kNone;
  if (!(flags & (TRACE_EVENT_FLAG_EXPLICIT_TIMESTAMP |
                 TRACE_EVENT_FLAG_HAS_PROCESS_ID)) &&
      thread_id == static_cast<int>(PlatformThread::CurrentId()) &&
      ThreadInstructionCount::IsSupported()) {
    thread_instruction_now = ThreadInstructionCount::Now();
  }

  const TraceCategory* category =
      CategoryRegistry::GetCategoryByStatePtr(category_group_enabled);
  ThreadLocalEventBuffer* thread_local_event_buffer = nullptr;
  if (category->IsEnabledFor(TraceCategory::ENABLED_FOR_RECORDING)) {
    InitializeThreadLocalEventBufferIfSupported();
    thread_local_event_buffer = t_thread_local_event_buffer;

    AddTraceEventOverrideFunction add_trace_event_override =
        add_trace_event_override_.load(std::memory_order_acquire);
    if (add_trace_event_override &&
        category->IsEnabledFor(TraceCategory::ENABLED_FOR_RECORDING)) {
      TraceEvent new_trace_event(thread_id, offset_event_timestamp,
                                 thread_timestamp, thread_instruction_now,
                                 phase, category_group_enabled, name, scope, id,
                                 bind_id, args, flags);
      add_trace_event_override(
          &new_trace_event,
          /*thread_will_flush=*/thread_local_event_buffer != nullptr, &handle);
      return handle;
    }
  }

  // Filtering: the event is kept only when some filter of its category
  // keeps it; a kept event is recorded only when its category records.
  std::unique_ptr<TraceEvent> filtered_trace_event;
  if (category->IsEnabledFor(TraceCategory::ENABLED_FOR_FILTERING)) {
    auto new_trace_event = std::make_unique<TraceEvent>(
        thread_id, offset_event_timestamp, thread_timestamp,
        thread_instruction_now, phase, category_group_enabled, name, scope, id,
        bind_id, args, flags);
    bool disabled_by_filters = true;
    ForEachCategoryFilter(category, [&new_trace_event, &disabled_by_filters](
                                        TraceEventFilter* filter) {
      if (filter->FilterTraceEvent(*new_trace_event))
        disabled_by_filters = false;
    });
    if (disabled_by_filters)
      return handle;
    filtered_trace_event = std::move(new_trace_event);
  }

  std::string console_message;
  if (category->IsEnabledFor(TraceCategory::ENABLED_FOR_RECORDING)) {
    OptionalAutoLock lock(&lock_);
    TraceEvent* trace_event = nullptr;
    if (thread_local_event_buffer) {
      trace_event = thread_local_event_buffer->AddTraceEvent(&handle);
    } else {
      lock.EnsureAcquired();
      trace_event = AddEventToThreadSharedChunkWhileLocked(&handle, true);
    }
    if (trace_event) {
      if (filtered_trace_event) {
        trace_event->MoveFrom(std::move(*filtered_trace_event));
      } else {
        trace_event->Reset(thread_id, offset_event_timestamp, thread_timestamp,
                           thread_instruction_now, phase,
                           category_group_enabled, name, scope, id, bind_id,
                           args, flags);
      }
    }
    if (trace_options() & kInternalEchoToConsole) {
      // Begin and complete events push their start; both use the same
      // (offset) clock as the close that pops it.
      console_message = EventToConsoleMessage(
          phase == TRACE_EVENT_PHASE_COMPLETE ? TRACE_EVENT_PHASE_BEGIN : phase,
          offset_event_timestamp, trace_event);
    }
  }

  if (!console_message.empty())
    LOG(ERROR) << console_message;

  // A buffer this add filled is reported now that the chunk is let go.
  NotifyDeferredDisabled();
  return handle;
}

void TraceLog::UpdateTraceEventDuration(
    const unsigned char* category_group_enabled,
    const char* name,
    TraceEventHandle handle) {
  if (!*category_group_enabled)
    return;
  UpdateTraceEventDurationExplicit(
      category_group_enabled, name, handle,
      static_cast<int>(PlatformThread::CurrentId()),
      /*explicit_timestamps=*/false, OffsetNow(),
      ThreadTicksNowIgnoringOverride(), ThreadInstructionCount::Now());
}

void TraceLog::UpdateTraceEventDurationExplicit(
    const unsigned char* category_group_enabled,
    const char* name,
    TraceEventHandle handle,
    int thread_id,
    bool explicit_timestamps,
    const TimeTicks& now,
    const ThreadTicks& thread_now,
    int64_t thread_instruction_now) {
  if (!*category_group_enabled || t_thread_is_in_trace_event)
    return;
  AutoThreadLocalBoolean thread_is_in_trace_event(&t_thread_is_in_trace_event);

  const TraceCategory* category =
      CategoryRegistry::GetCategoryByStatePtr(category_group_enabled);
  std::string console_message;
  if (category->IsEnabledFor(TraceCategory::ENABLED_FOR_RECORDING)) {
    UpdateDurationFunction update_duration_override =
        update_duration_override_.load(std::memory_order_acquire);
    if (update_duration_override) {
      update_duration_override(category_group_enabled, name, handle, thread_id,
                               explicit_timestamps, now, thread_now,
                               thread_instruction_now);
      return;
    }
    OptionalAutoLock lock(&lock_);
    TraceEvent* trace_event = GetEventByHandleInternal(handle, &lock);
    if (trace_event)
      trace_event->UpdateDuration(now, thread_now, thread_instruction_now);
    if (trace_options() & kInternalEchoToConsole) {
      console_message =
          EventToConsoleMessage(TRACE_EVENT_PHASE_END, now, trace_event);
    }
  }

  if (!console_message.empty())
    LOG(ERROR) << console_message;

  if (category->IsEnabledFor(TraceCategory::ENABLED_FOR_FILTERING))
    EndFilteredEvent(category_group_enabled, name, handle);
}

void TraceLog::EndFilteredEvent(const unsigned char* category_group_enabled,
                                const char* name,
                                TraceEventHandle handle) {
  const TraceCategory* category =
      CategoryRegistry::GetCategoryByStatePtr(category_group_enabled);
  const char* category_name = category->name();
  ForEachCategoryFilter(category,
                        [name, category_name](TraceEventFilter* filter) {
                          filter->EndEvent(category_name, name);
                        });
}

TraceEvent* TraceLog::GetEventByHandle(TraceEventHandle handle) {
  // The buffer and the shared chunk change under other threads: they are
  // looked at under the lock.
  OptionalAutoLock lock(&lock_);
  return GetEventByHandleInternal(handle, &lock);
}

TraceEvent* TraceLog::GetEventByHandleInternal(TraceEventHandle handle,
                                               OptionalAutoLock* lock)
    NO_THREAD_SAFETY_ANALYSIS {
  if (!handle.chunk_seq)
    return nullptr;

  // The calling thread's own chunk needs no lock.
  if (ThreadLocalEventBuffer* thread_local_event_buffer =
          t_thread_local_event_buffer) {
    if (TraceEvent* trace_event =
            thread_local_event_buffer->GetEventByHandle(handle)) {
      return trace_event;
    }
  }

  if (lock)
    lock->EnsureAcquired();

  if (thread_shared_chunk_ &&
      handle.chunk_index == thread_shared_chunk_index_) {
    return handle.chunk_seq == thread_shared_chunk_->seq()
               ? thread_shared_chunk_->GetEventAt(handle.event_index)
               : nullptr;
  }
  return logged_events_->GetEventByHandle(handle);
}

std::string TraceLog::EventToConsoleMessage(char phase,
                                            const TimeTicks& timestamp,
                                            const TraceEvent* trace_event) {
  HeapProfilerScopedIgnore ignore;
  AutoLock thread_info_lock(thread_info_lock_);

  const int thread_id = trace_event
                            ? trace_event->thread_id()
                            : static_cast<int>(PlatformThread::CurrentId());

  TimeDelta duration;
  bool has_duration = false;
  if (phase == TRACE_EVENT_PHASE_END) {
    // An end whose begin was never seen (echo switched on mid-slice) has
    // no duration and leaves the stack alone.
    auto starts = thread_event_start_times_.find(thread_id);
    if (starts != thread_event_start_times_.end() && !starts->second.empty()) {
      duration = timestamp - starts->second.top();
      starts->second.pop();
      has_duration = true;
    }
  }

  std::string thread_name = thread_names_[thread_id];
  if (thread_colors_.find(thread_name) == thread_colors_.end()) {
    const int color = static_cast<int>(thread_colors_.size() % 6) + 1;
    thread_colors_[thread_name] = color;
  }

  std::ostringstream log;
  log << StringPrintf("%s: \x1b[0;3%dm", thread_name.c_str(),
                      thread_colors_[thread_name]);
  auto starts = thread_event_start_times_.find(thread_id);
  const size_t depth =
      starts == thread_event_start_times_.end() ? 0 : starts->second.size();
  for (size_t i = 0; i < depth; ++i)
    log << "| ";
  if (trace_event)
    trace_event->AppendPrettyPrinted(&log);
  if (has_duration)
    log << StringPrintf(" (%.3f ms)", duration.InMillisecondsF());
  log << "\x1b[0;m";

  if (phase == TRACE_EVENT_PHASE_BEGIN)
    thread_event_start_times_[thread_id].push(timestamp);
  return log.str();
}

void TraceLog::SetProcessID(int process_id) {
  process_id_.store(process_id, std::memory_order_relaxed);
  // One step of 64-bit FNV-1a over the whole id.
  const uint64_t kOffsetBasis = 14695981039346656037ull;
  const uint64_t kFnvPrime = 1099511628211ull;
  const uint64_t pid = static_cast<uint64_t>(process_id);
  process_id_hash_.store((pid ^ kOffsetBasis) * kFnvPrime,
                         std::memory_order_relaxed);
}

void TraceLog::AddEnabledStateObserver(EnabledStateObserver* listener) {
  AutoLock lock(observer_lock_);
  enabled_state_observers_.push_back(listener);
}

void TraceLog::RemoveEnabledStateObserver(EnabledStateObserver* listener) {
  AutoLock lock(observer_lock_);
  enabled_state_observers_.erase(
      std::remove(enabled_state_observers_.begin(),
                  enabled_state_observers_.end(), listener),
      enabled_state_observers_.end());
}

void TraceLog::AddOwnedEnabledStateObserver(
    std::unique_ptr<EnabledStateObserver> listener) {
  AutoLock lock(observer_lock_);
  enabled_state_observers_.push_back(listener.get());
  owned_enabled_state_observers_.push_back(std::move(listener));
}

size_t TraceLog::GetObserverCountForTest() const {
  // Under the lock all the same: a test may count while another thread
  // adds or removes one.
  AutoLock lock(observer_lock_);
  return enabled_state_observers_.size();
}

bool TraceLog::HasEnabledStateObserver(EnabledStateObserver* listener) const {
  AutoLock lock(observer_lock_);
  return std::find(enabled_state_observers_.begin(),
                   enabled_state_observers_.end(),
                   listener) != enabled_state_observers_.end();
}

void TraceLog::AddAsyncEnabledStateObserver(
    WeakPtr<AsyncEnabledStateObserver> listener) {
  AutoLock lock(observer_lock_);
  AsyncEnabledStateObserver* key = listener.get();
  async_observers_.emplace(
      key, RegisteredAsyncObserver(std::move(listener),
                                   SequencedTaskRunnerHandle::Get()));
}

void TraceLog::RemoveAsyncEnabledStateObserver(
    AsyncEnabledStateObserver* listener) {
  AutoLock lock(observer_lock_);
  async_observers_.erase(listener);
}

bool TraceLog::HasAsyncEnabledStateObserver(
    AsyncEnabledStateObserver* listener) const {
  AutoLock lock(observer_lock_);
  return async_observers_.count(listener) != 0;
}

int TraceLog::GetNumTracesRecorded() {
  AutoLock lock(lock_);
  return IsEnabled() ? num_traces_recorded_ : -1;
}

TraceLogStatus TraceLog::GetStatus() const {
  AutoLock lock(lock_);
  TraceLogStatus result;
  result.event_capacity = static_cast<uint32_t>(logged_events_->Capacity());
  result.event_count = static_cast<uint32_t>(logged_events_->Size());
  return result;
}

bool TraceLog::BufferIsFull() const {
  AutoLock lock(lock_);
  return logged_events_->IsFull();
}

void TraceLog::SetTimeOffset(TimeDelta offset) {
  time_offset_us_.store(offset.InMicroseconds(), std::memory_order_relaxed);
}

TimeTicks TraceLog::OffsetNow() const {
  return OffsetTimestamp(TimeTicksNowIgnoringOverride());
}

TimeTicks TraceLog::OffsetTimestamp(const TimeTicks& timestamp) const {
  return timestamp - TimeDelta::FromMicroseconds(
                         time_offset_us_.load(std::memory_order_relaxed));
}

void TraceLog::SetCurrentThreadBlocksMessageLoop() {
  t_thread_blocks_message_loop = true;
  // Its chunk goes back to the buffer.
  delete t_thread_local_event_buffer;
}

bool TraceLog::OnMemoryDump(const MemoryDumpArgs& args,
                            ProcessMemoryDump* pmd) {
  TraceEventMemoryOverhead overhead;
  overhead.Add(TraceEventMemoryOverhead::kOther, sizeof(*this));
  {
    AutoLock lock(lock_);
    logged_events_->EstimateTraceMemoryOverhead(&overhead);
    for (const std::unique_ptr<TraceEvent>& metadata_event : metadata_events_)
      metadata_event->EstimateTraceMemoryOverhead(&overhead);
  }
  overhead.AddSelf();
  overhead.DumpInto("tracing/main_trace_log", pmd);
  return true;
}

void TraceLog::SetProcessName(const std::string& process_name) {
  AutoLock lock(lock_);
  process_name_ = process_name;
}

void TraceLog::SetProcessSortIndex(int sort_index) {
  AutoLock lock(lock_);
  process_sort_index_ = sort_index;
}

void TraceLog::UpdateProcessLabel(int label_id,
                                  const std::string& current_label) {
  if (current_label.empty()) {
    RemoveProcessLabel(label_id);
    return;
  }
  AutoLock lock(lock_);
  process_labels_[label_id] = current_label;
}

void TraceLog::RemoveProcessLabel(int label_id) {
  AutoLock lock(lock_);
  process_labels_.erase(label_id);
}

void TraceLog::SetThreadSortIndex(int thread_id, int sort_index) {
  AutoLock lock(lock_);
  thread_sort_indices_[thread_id] = sort_index;
}

void TraceLog::AddMetadataEvent(const unsigned char* category_group_enabled,
                                const char* name,
                                TraceArguments* args,
                                unsigned int flags) {
  HeapProfilerScopedIgnore ignore;
  auto metadata_event = std::make_unique<TraceEvent>(
      static_cast<int>(PlatformThread::CurrentId()), OffsetNow(),
      ThreadTicksNowIgnoringOverride(), ThreadInstructionCount::Now(),
      TRACE_EVENT_PHASE_METADATA, category_group_enabled, name,
      /*scope=*/nullptr, /*id=*/0, /*bind_id=*/0, args, flags);
  AutoLock lock(lock_);
  metadata_events_.push_back(std::move(metadata_event));
}

void TraceLog::AddMetadataEventWhileLocked(int thread_id,
                                           const char* metadata_name,
                                           TraceArguments* args) {
  // Metadata is stamped with the time it is written, not offset.
  const TimeTicks now = TimeTicksNowIgnoringOverride();
  const unsigned char* metadata_category =
      CategoryRegistry::kCategoryMetadata->state_ptr();
  if (AddTraceEventOverrideFunction add_trace_event_override =
          add_trace_event_override_.load(std::memory_order_acquire)) {
    TraceEvent metadata_event(
        thread_id, now, ThreadTicks(), ThreadInstructionCount::kNone,
        TRACE_EVENT_PHASE_METADATA, metadata_category, metadata_name, nullptr,
        0, 0, args, TRACE_EVENT_FLAG_NONE);
    // No handle is wanted; the override may write one all the same.
    TraceEventHandle unused_handle;
    add_trace_event_override(&metadata_event, /*thread_will_flush=*/true,
                             &unused_handle);
    return;
  }
  if (TraceEvent* trace_event =
          AddEventToThreadSharedChunkWhileLocked(nullptr, false)) {
    trace_event->Reset(
        thread_id, now, ThreadTicks(), ThreadInstructionCount::kNone,
        TRACE_EVENT_PHASE_METADATA, metadata_category, metadata_name, nullptr,
        0, 0, args, TRACE_EVENT_FLAG_NONE);
  }
}

void TraceLog::AddMetadataEventsWhileLocked() {
  HeapProfilerScopedIgnore ignore;
  AddTraceEventOverrideFunction add_trace_event_override =
      add_trace_event_override_.load(std::memory_order_acquire);
  // The queued ones first, the last queued first.
  while (!metadata_events_.empty()) {
    std::unique_ptr<TraceEvent> metadata_event =
        std::move(metadata_events_.back());
    metadata_events_.pop_back();
    if (add_trace_event_override) {
      TraceEventHandle unused_handle;
      add_trace_event_override(metadata_event.get(),
                               /*thread_will_flush=*/true, &unused_handle);
      continue;
    }
    if (TraceEvent* trace_event =
            AddEventToThreadSharedChunkWhileLocked(nullptr, false)) {
      trace_event->MoveFrom(std::move(*metadata_event));
    }
  }

  const int current_thread_id = static_cast<int>(PlatformThread::CurrentId());
  {
    TraceArguments args("number", SysInfo::NumberOfProcessors());
    AddMetadataEventWhileLocked(0, "num_cpus", &args);
  }
  if (process_sort_index_ != 0) {
    TraceArguments args("sort_index", process_sort_index_);
    AddMetadataEventWhileLocked(current_thread_id, "process_sort_index", &args);
  }
  if (!process_name_.empty()) {
    TraceArguments args("name", process_name_);
    AddMetadataEventWhileLocked(current_thread_id, "process_name", &args);
  }
  {
    const int64_t uptime_seconds =
        (Time::Now() - process_creation_time_).InSeconds();
    TraceArguments args("uptime", uptime_seconds);
    AddMetadataEventWhileLocked(current_thread_id, "process_uptime_seconds",
                                &args);
  }
  if (!process_labels_.empty()) {
    std::vector<StringPiece> labels;
    labels.reserve(process_labels_.size());
    for (const auto& label : process_labels_)
      labels.push_back(label.second);
    const std::string joined = JoinString(labels, ",");
    TraceArguments args("labels", joined);
    AddMetadataEventWhileLocked(current_thread_id, "process_labels", &args);
  }
  for (const auto& thread_sort_index : thread_sort_indices_) {
    if (thread_sort_index.second == 0)
      continue;
    TraceArguments args("sort_index", thread_sort_index.second);
    AddMetadataEventWhileLocked(thread_sort_index.first, "thread_sort_index",
                                &args);
  }
  {
    AutoLock thread_info_lock(thread_info_lock_);
    for (const auto& thread_name : thread_names_) {
      if (thread_name.second.empty())
        continue;
      TraceArguments args("name", thread_name.second);
      AddMetadataEventWhileLocked(thread_name.first, "thread_name", &args);
    }
  }
  if (!buffer_limit_reached_timestamp_.is_null()) {
    TraceArguments args(
        "overflowed_at_ts",
        (buffer_limit_reached_timestamp_ - TimeTicks()).InMicroseconds());
    AddMetadataEventWhileLocked(current_thread_id, "trace_buffer_overflowed",
                                &args);
  }
}

// static
bool TraceLog::DefaultArgumentFilterPredicate(
    const char* category_group_name,
    const char* event_name,
    ArgumentNameFilterPredicate* arg_name_filter) {
  return false;
}

void TraceLog::Flush(const OutputCallback& cb, bool use_worker_thread) {
  FlushInternal(cb, use_worker_thread, /*discard_events=*/false);
}

void TraceLog::CancelTracing(const OutputCallback& cb) {
  {
    AutoLock lock(lock_);
    SetDisabledWhileLocked(RECORDING, Notify::kNow);
  }
  FlushInternal(cb, /*use_worker_thread=*/false, /*discard_events=*/true);
}

void TraceLog::FlushInternal(const OutputCallback& cb,
                             bool use_worker_thread,
                             bool discard_events) {
  use_worker_thread_.store(use_worker_thread, std::memory_order_relaxed);
  bool recording;
  {
    AutoLock lock(lock_);
    recording = enabled_modes() & RECORDING;
  }
  if (recording) {
    if (cb)
      cb.Run(MakeRefCounted<RefCountedString>(), false);
    LOG(WARNING) << "Ignored TraceLog::Flush called when tracing is enabled";
    return;
  }

  const int flush_generation = generation();
  scoped_refptr<SequencedTaskRunner> flush_task_runner;
  std::vector<int> thread_ids;
  std::vector<scoped_refptr<SingleThreadTaskRunner>> thread_task_runners;
  {
    AutoLock lock(lock_);
    flush_task_runner_ = SequencedTaskRunnerHandle::IsSet()
                             ? SequencedTaskRunnerHandle::Get()
                             : nullptr;
    flush_task_runner = flush_task_runner_;
    flush_output_callback_ = cb;
    if (thread_shared_chunk_) {
      logged_events_->ReturnChunk(thread_shared_chunk_index_,
                                  std::move(thread_shared_chunk_));
    }
    for (const auto& entry : thread_task_runners_) {
      thread_ids.push_back(entry.first);
      thread_task_runners.push_back(entry.second);
    }
  }

  if (thread_task_runners.empty()) {
    FinishFlush(flush_generation, discard_events);
    return;
  }
  if (!flush_task_runner) {
    // Nowhere to wait for the threads' answers or the timeout: the flush
    // ends now, and what those threads hold is lost, as after a timeout.
    LOG(WARNING) << "TraceLog::Flush was called on a thread without a "
                    "sequenced task runner; the trace events the following "
                    "threads hold are lost.";
    for (int thread_id : thread_ids) {
      LOG(WARNING) << "Thread: "
                   << ThreadIdNameManager::GetInstance()->GetName(thread_id);
    }
    FinishFlush(flush_generation, discard_events);
    return;
  }
  for (const scoped_refptr<SingleThreadTaskRunner>& task_runner :
       thread_task_runners) {
    task_runner->PostTask(
        FROM_HERE, BindOnce(&TraceLog::FlushCurrentThread, Unretained(this),
                            flush_generation, discard_events));
  }
  flush_task_runner->PostDelayedTask(
      FROM_HERE,
      BindOnce(&TraceLog::OnFlushTimeout, Unretained(this), flush_generation,
               discard_events),
      kThreadFlushTimeout);
}

void TraceLog::FlushCurrentThread(int generation, bool discard_events) {
  {
    AutoLock lock(lock_);
    if (!CheckGeneration(generation) || !flush_task_runner_)
      return;
  }
  // Its chunk goes back to the buffer, and the thread leaves the thread
  // task runners.
  delete t_thread_local_event_buffer;

  if (OnFlushFunction on_flush_override =
          on_flush_override_.load(std::memory_order_acquire)) {
    on_flush_override();
  }

  AutoLock lock(lock_);
  if (!CheckGeneration(generation) || !flush_task_runner_ ||
      !thread_task_runners_.empty()) {
    return;
  }
  flush_task_runner_->PostTask(
      FROM_HERE, BindOnce(&TraceLog::FinishFlush, Unretained(this), generation,
                          discard_events));
}

void TraceLog::OnFlushTimeout(int generation, bool discard_events) {
  std::vector<std::string> late_threads;
  {
    AutoLock lock(lock_);
    if (!CheckGeneration(generation) || !flush_task_runner_)
      return;
    for (const auto& entry : thread_task_runners_)
      late_threads.push_back(
          ThreadIdNameManager::GetInstance()->GetName(entry.first));
  }
  // Logged without the lock: a log line is a trace event too.
  LOG(WARNING)
      << "The following threads haven't finished flush in time. "
         "If this happens stably for some thread, please call "
         "TraceLog::GetInstance()->SetCurrentThreadBlocksMessageLoop() "
         "from the thread to avoid its trace events from being lost.";
  for (const std::string& thread_name : late_threads)
    LOG(WARNING) << "Thread: " << thread_name;
  FinishFlush(generation, discard_events);
}

void TraceLog::FinishFlush(int generation, bool discard_events) {
  std::unique_ptr<TraceBuffer> previous_logged_events;
  OutputCallback flush_output_callback;
  ArgumentFilterPredicate argument_filter_predicate;
  {
    AutoLock lock(lock_);
    // Whichever comes first, the last thread's answer or the timeout,
    // finishes the flush; the other finds a new generation.
    if (!CheckGeneration(generation))
      return;
    previous_logged_events = std::move(logged_events_);
    UseNextTraceBuffer();
    thread_task_runners_.clear();
    flush_task_runner_ = nullptr;
    flush_output_callback = std::move(flush_output_callback_);
    flush_output_callback_ = OutputCallback();
    if (trace_options() & kInternalEnableArgumentFilter) {
      argument_filter_predicate =
          argument_filter_predicate_
              ? argument_filter_predicate_
              : BindRepeating(&TraceLog::DefaultArgumentFilterPredicate);
    }
  }

  if (discard_events) {
    if (flush_output_callback)
      flush_output_callback.Run(MakeRefCounted<RefCountedString>(), false);
    return;
  }
  if (use_worker_thread_.load(std::memory_order_relaxed) &&
      ThreadPoolInstance::Get()) {
    // Kept here as well as in the task: a post the pool refuses (it is
    // shutting down) destroys the task unrun, and the events are then
    // written here rather than lost.
    struct Conversion {
      std::unique_ptr<TraceBuffer> logged_events;
      OutputCallback output_callback;
      ArgumentFilterPredicate argument_filter_predicate;
    };
    auto conversion = std::make_shared<Conversion>(
        Conversion{std::move(previous_logged_events), flush_output_callback,
                   argument_filter_predicate});
    const bool posted = ThreadPool::PostTaskWithTraits(
        FROM_HERE,
        TaskTraits(MayBlock(), TaskPriority::BEST_EFFORT,
                   TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN),
        BindOnce(
            [](const std::shared_ptr<Conversion>& conversion) {
              ConvertTraceEventsToTraceFormat(
                  std::move(conversion->logged_events),
                  conversion->output_callback,
                  conversion->argument_filter_predicate);
            },
            conversion));
    if (posted)
      return;
    previous_logged_events = std::move(conversion->logged_events);
  }
  // Without a pool the JSON is written on the calling thread, whatever the
  // caller asked.
  ConvertTraceEventsToTraceFormat(std::move(previous_logged_events),
                                  flush_output_callback,
                                  argument_filter_predicate);
}

// static
void TraceLog::ConvertTraceEventsToTraceFormat(
    std::unique_ptr<TraceBuffer> logged_events,
    const OutputCallback& flush_output_callback,
    const ArgumentFilterPredicate& argument_filter_predicate) {
  if (!flush_output_callback)
    return;
  HeapProfilerScopedIgnore ignore;
  auto json_events = MakeRefCounted<RefCountedString>();
  json_events->data().reserve(kTraceEventBufferReserveInBytes);
  while (const TraceBufferChunk* chunk = logged_events->NextChunk()) {
    for (size_t index = 0; index < chunk->size(); ++index) {
      // A fragment ends after the event that took it past the limit; the
      // next begins with an event, not a separator.
      if (json_events->data().size() > kTraceEventBufferSizeInBytes) {
        flush_output_callback.Run(json_events, true);
        json_events = MakeRefCounted<RefCountedString>();
        json_events->data().reserve(kTraceEventBufferReserveInBytes);
      } else if (!json_events->data().empty()) {
        json_events->data().append(",\n");
      }
      chunk->GetEventAt(index)->AppendAsJSON(&json_events->data(),
                                             argument_filter_predicate);
    }
  }
  flush_output_callback.Run(json_events, false);
}

void TraceLog::SetFilterFactoryForTesting(FilterFactoryForTesting factory) {
  AutoLock lock(lock_);
  filter_factory_for_testing_ = factory;
}

void TraceLog::SetTraceBufferForTesting(
    std::unique_ptr<TraceBuffer> trace_buffer) {
  AutoLock lock(lock_);
  logged_events_ = std::move(trace_buffer);
}

}  // namespace trace_event
}  // namespace base
