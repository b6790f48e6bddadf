#include "base/trace_event/memory_dump_manager.h"

#include <string.h>

#include <utility>

#include "base/bind.h"
#include "base/debug/alias.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/malloc_dump_provider.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/memory_dump_scheduler.h"
#include "base/trace_event/memory_infra_background_allowlist.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

std::atomic<MemoryDumpManager*> g_instance_for_testing{nullptr};

}  // namespace

// One registration. The registry holds one reference and every dump in
// progress that has yet to visit it another, so a provider handed over for
// deletion lives until the last of them lets go.
struct MemoryDumpManager::MemoryDumpProviderInfo
    : public RefCountedThreadSafe<MemoryDumpProviderInfo> {
  MemoryDumpProviderInfo(MemoryDumpProvider* dump_provider,
                         const char* name,
                         scoped_refptr<SequencedTaskRunner> task_runner)
      : dump_provider(dump_provider),
        name(name),
        task_runner(std::move(task_runner)),
        allowed_in_background_mode(IsMemoryDumpProviderInAllowlist(name)) {}
  MemoryDumpProviderInfo(const MemoryDumpProviderInfo&) = delete;
  MemoryDumpProviderInfo& operator=(const MemoryDumpProviderInfo&) = delete;

  MemoryDumpProvider* const dump_provider;
  const char* const name;
  // Null: the provider is called on the "MemoryInfra" thread.
  const scoped_refptr<SequencedTaskRunner> task_runner;
  const bool allowed_in_background_mode;

  // Set under the manager's lock by UnregisterAndDeleteDumpProviderSoon.
  std::unique_ptr<MemoryDumpProvider> owned_dump_provider;
  // Written on the provider's sequence only, read under the manager's lock
  // on that sequence too.
  std::atomic<int> consecutive_failures{0};
  // Set under the manager's lock, never cleared; read without it just
  // before the provider is called.
  std::atomic<bool> disabled{false};

 private:
  friend class RefCountedThreadSafe<MemoryDumpProviderInfo>;
  ~MemoryDumpProviderInfo() = default;
};

// One dump in progress, owned by the step that runs it or by the task
// posted to continue it.
struct MemoryDumpManager::ProcessMemoryDumpAsyncState {
  ProcessMemoryDumpAsyncState(
      const MemoryDumpRequestArgs& req_args,
      const MemoryDumpProviderInfoSet& dump_providers,
      ProcessDumpDoneCallback callback,
      scoped_refptr<SingleThreadTaskRunner> callback_task_runner,
      scoped_refptr<SingleThreadTaskRunner> dump_thread_task_runner)
      : process_memory_dump(std::make_unique<ProcessMemoryDump>(
            MemoryDumpArgs{req_args.level_of_detail,
                           req_args.pass_through_value, req_args.dump_guid})),
        req_args(req_args),
        pending_dump_providers(dump_providers.rbegin(), dump_providers.rend()),
        callback(std::move(callback)),
        callback_task_runner(std::move(callback_task_runner)),
        dump_thread_task_runner(std::move(dump_thread_task_runner)) {}
  ProcessMemoryDumpAsyncState(const ProcessMemoryDumpAsyncState&) = delete;
  ProcessMemoryDumpAsyncState& operator=(const ProcessMemoryDumpAsyncState&) =
      delete;

  std::unique_ptr<ProcessMemoryDump> process_memory_dump;
  const MemoryDumpRequestArgs req_args;
  // In reverse registry order, taken from the back.
  std::vector<scoped_refptr<MemoryDumpProviderInfo>> pending_dump_providers;
  ProcessDumpDoneCallback callback;
  const scoped_refptr<SingleThreadTaskRunner> callback_task_runner;
  // Null when the "MemoryInfra" thread could not be started.
  const scoped_refptr<SingleThreadTaskRunner> dump_thread_task_runner;
};

// Carries a dump's state into a posted task. A runner that refuses a task
// destroys it, bound arguments included, yet the walk must then go on with
// the state; so the task holds the state through this shared holder, and
// the poster takes it back when the post is refused. A task that is
// accepted and later dropped unrun destroys the state with the holder.
class MemoryDumpManager::StateHandoff
    : public RefCountedThreadSafe<StateHandoff> {
 public:
  explicit StateHandoff(std::unique_ptr<ProcessMemoryDumpAsyncState> state)
      : state_(std::move(state)) {}
  StateHandoff(const StateHandoff&) = delete;
  StateHandoff& operator=(const StateHandoff&) = delete;

  std::unique_ptr<ProcessMemoryDumpAsyncState> Take() {
    return std::move(state_);
  }

  static void Continue(MemoryDumpManager* manager,
                       scoped_refptr<StateHandoff> handoff) {
    manager->ContinueAsyncProcessDump(handoff->Take());
  }
  static void Finish(MemoryDumpManager* manager,
                     scoped_refptr<StateHandoff> handoff) {
    manager->FinishAsyncProcessDump(handoff->Take());
  }

 private:
  friend class RefCountedThreadSafe<StateHandoff>;
  ~StateHandoff() = default;

  std::unique_ptr<ProcessMemoryDumpAsyncState> state_;
};

bool MemoryDumpManager::ProviderInfoOrder::operator()(
    const scoped_refptr<MemoryDumpProviderInfo>& a,
    const scoped_refptr<MemoryDumpProviderInfo>& b) const {
  const auto key = [](const MemoryDumpProviderInfo& info) {
    return std::make_pair(reinterpret_cast<uintptr_t>(info.task_runner.get()),
                          reinterpret_cast<uintptr_t>(info.dump_provider));
  };
  return key(*a) > key(*b);
}

// static
MemoryDumpManager* MemoryDumpManager::GetInstance() {
  if (MemoryDumpManager* instance =
          g_instance_for_testing.load(std::memory_order_acquire)) {
    return instance;
  }
  // Never destroyed: providers unregister and dumps finish while the
  // process exits.
  static MemoryDumpManager* const instance = new MemoryDumpManager();
  return instance;
}

// static
std::unique_ptr<MemoryDumpManager>
MemoryDumpManager::CreateInstanceForTesting() {
  std::unique_ptr<MemoryDumpManager> instance(new MemoryDumpManager());
  g_instance_for_testing.store(instance.get(), std::memory_order_release);
  return instance;
}

MemoryDumpManager::MemoryDumpManager() = default;

MemoryDumpManager::~MemoryDumpManager() {
  // Stopped outside the lock: the thread's last tasks may take it.
  Thread* dump_thread = nullptr;
  {
    AutoLock lock(lock_);
    dump_thread = dump_thread_.get();
  }
  if (dump_thread)
    dump_thread->Stop();
  {
    AutoLock lock(lock_);
    dump_thread_.reset();
  }
  MemoryDumpManager* self = this;
  g_instance_for_testing.compare_exchange_strong(self, nullptr,
                                                 std::memory_order_acq_rel);
}

void MemoryDumpManager::Initialize(DumpRequestCallback request_dump_function,
                                   bool is_coordinator) {
  {
    AutoLock lock(lock_);
    request_dump_function_ = std::move(request_dump_function);
    is_coordinator_ = is_coordinator;
  }
  RegisterDumpProvider(MallocDumpProvider::GetInstance(), "Malloc", nullptr);
}

void MemoryDumpManager::RegisterDumpProvider(
    MemoryDumpProvider* mdp,
    const char* name,
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  RegisterDumpProviderInternal(mdp, name, std::move(task_runner));
}

void MemoryDumpManager::RegisterDumpProviderWithSequencedTaskRunner(
    MemoryDumpProvider* mdp,
    const char* name,
    scoped_refptr<SequencedTaskRunner> task_runner) {
  RegisterDumpProviderInternal(mdp, name, std::move(task_runner));
}

void MemoryDumpManager::RegisterDumpProviderInternal(
    MemoryDumpProvider* mdp,
    const char* name,
    scoped_refptr<SequencedTaskRunner> task_runner) {
  auto mdpinfo =
      MakeRefCounted<MemoryDumpProviderInfo>(mdp, name, std::move(task_runner));
  AutoLock lock(lock_);
  dump_providers_.insert(std::move(mdpinfo));
}

void MemoryDumpManager::UnregisterDumpProvider(MemoryDumpProvider* mdp) {
  UnregisterDumpProviderInternal(mdp, nullptr);
}

void MemoryDumpManager::UnregisterAndDeleteDumpProviderSoon(
    std::unique_ptr<MemoryDumpProvider> mdp) {
  MemoryDumpProvider* const raw = mdp.get();
  UnregisterDumpProviderInternal(raw, std::move(mdp));
}

void MemoryDumpManager::UnregisterDumpProviderInternal(
    MemoryDumpProvider* mdp,
    std::unique_ptr<MemoryDumpProvider> owned_mdp) {
  const bool take_ownership = owned_mdp != nullptr;
  // Released after the lock, so that a record (and the provider it owns)
  // whose last reference this is is destroyed without the lock held: a
  // provider's destructor may call back into the manager.
  scoped_refptr<MemoryDumpProviderInfo> removed;
  std::unique_ptr<MemoryDumpProvider> replaced;
  {
    AutoLock lock(lock_);
    auto it = dump_providers_.begin();
    for (; it != dump_providers_.end(); ++it) {
      if ((*it)->dump_provider == mdp)
        break;
    }
    if (it != dump_providers_.end()) {
      removed = *it;
      if (take_ownership) {
        replaced = std::move(removed->owned_dump_provider);
        removed->owned_dump_provider = std::move(owned_mdp);
      }
      // Dumps in progress keep their reference and skip it from now on.
      removed->disabled.store(true, std::memory_order_relaxed);
      dump_providers_.erase(it);
    }
  }
  // Not registered: `owned_mdp`, if any, is deleted here.
}

bool MemoryDumpManager::IsDumpProviderRegisteredForTesting(
    MemoryDumpProvider* mdp) {
  AutoLock lock(lock_);
  for (const auto& info : dump_providers_) {
    if (info->dump_provider == mdp)
      return true;
  }
  return false;
}

scoped_refptr<SingleThreadTaskRunner>
MemoryDumpManager::GetDumpThreadTaskRunner() {
  AutoLock lock(lock_);
  return GetOrCreateDumpThreadTaskRunnerLocked();
}

scoped_refptr<SingleThreadTaskRunner>
MemoryDumpManager::GetOrCreateDumpThreadTaskRunnerLocked() {
  if (!dump_thread_) {
    auto thread = std::make_unique<Thread>("MemoryInfra");
    // A thread that cannot start leaves none, so a later dump tries again;
    // meanwhile the providers that would run there are skipped.
    if (dump_thread_start_fails_for_testing_ || !thread->Start()) {
      LOG(ERROR) << "The MemoryInfra thread could not be started";
      return nullptr;
    }
    dump_thread_ = std::move(thread);
  }
  return dump_thread_->task_runner();
}

void MemoryDumpManager::SetDumpThreadStartFailsForTesting() {
  AutoLock lock(lock_);
  dump_thread_start_fails_for_testing_ = true;
}

void MemoryDumpManager::CreateProcessDump(const MemoryDumpRequestArgs& args,
                                          ProcessDumpDoneCallback callback) {
  RX_TRACE_EVENT_ADD(
      TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN, kTraceCategory,
      "ProcessMemoryDump", nullptr, args.dump_guid, 0,
      TRACE_EVENT_FLAG_HAS_LOCAL_ID, "dump_guid",
      StringPrintf("0x%llx", static_cast<unsigned long long>(args.dump_guid)));

  // A trace whose arguments are filtered takes only background dumps,
  // which carry no text.
  if (TraceLog::GetInstance()
          ->GetCurrentTraceConfig()
          .IsArgumentFilterEnabled() &&
      args.level_of_detail != MemoryDumpLevelOfDetail::BACKGROUND) {
    std::move(callback).Run(false, args.dump_guid, nullptr);
    return;
  }

  // The dump is handed back through this thread's runner; without one it
  // has nowhere to go.
  if (!ThreadTaskRunnerHandle::IsSet()) {
    LOG(ERROR) << "A memory dump was requested on a thread without a task "
                  "runner; the request is refused";
    std::move(callback).Run(false, args.dump_guid, nullptr);
    return;
  }

  std::unique_ptr<ProcessMemoryDumpAsyncState> state;
  {
    AutoLock lock(lock_);
    state = std::make_unique<ProcessMemoryDumpAsyncState>(
        args, dump_providers_, std::move(callback),
        ThreadTaskRunnerHandle::Get(), GetOrCreateDumpThreadTaskRunnerLocked());
  }
  ContinueAsyncProcessDump(std::move(state));
}

void MemoryDumpManager::ContinueAsyncProcessDump(
    std::unique_ptr<ProcessMemoryDumpAsyncState> state) {
  // The dump's own allocations are not the program's.
  HeapProfilerScopedIgnore heap_profiler_ignore;
  // This step's events go into the thread's own buffer where it has one.
  TraceLog::GetInstance()->InitializeThreadLocalEventBufferIfSupported();
  while (!state->pending_dump_providers.empty()) {
    MemoryDumpProviderInfo* mdpinfo =
        state->pending_dump_providers.back().get();

    if (state->req_args.level_of_detail ==
            MemoryDumpLevelOfDetail::BACKGROUND &&
        !mdpinfo->allowed_in_background_mode) {
      state->pending_dump_providers.pop_back();
      continue;
    }

    SequencedTaskRunner* task_runner = mdpinfo->task_runner.get();
    if (!task_runner)
      task_runner = state->dump_thread_task_runner.get();
    if (!task_runner) {
      // The "MemoryInfra" thread could not be started.
      state->pending_dump_providers.pop_back();
      continue;
    }

    if (task_runner->RunsTasksInCurrentSequence()) {
      InvokeOnMemoryDump(mdpinfo, state->process_memory_dump.get());
      state->pending_dump_providers.pop_back();
      continue;
    }

    auto handoff = MakeRefCounted<StateHandoff>(std::move(state));
    if (task_runner->PostTask(FROM_HERE, BindOnce(&StateHandoff::Continue,
                                                  Unretained(this), handoff))) {
      return;
    }
    state = handoff->Take();
    mdpinfo = state->pending_dump_providers.back().get();
    // A runner that refuses tasks is going away with its providers; the
    // dump thread stays, so its providers stay enabled.
    if (mdpinfo->task_runner) {
      AutoLock lock(lock_);
      mdpinfo->disabled.store(true, std::memory_order_relaxed);
    }
    state->pending_dump_providers.pop_back();
  }

  FinishAsyncProcessDump(std::move(state));
}

void MemoryDumpManager::InvokeOnMemoryDump(MemoryDumpProviderInfo* mdpinfo,
                                           ProcessMemoryDump* pmd) {
  HeapProfilerScopedIgnore heap_profiler_ignore;
  RX_TRACE_EVENT_SCOPED(kTraceCategory, "MemoryDumpManager::InvokeOnMemoryDump",
                        0, TRACE_EVENT_FLAG_NONE, "dump_provider.name",
                        mdpinfo->name);
  {
    AutoLock lock(lock_);
    if (mdpinfo->disabled.load(std::memory_order_relaxed))
      return;
    if (mdpinfo->consecutive_failures.load(std::memory_order_relaxed) >=
        kMaxConsecutiveFailuresCount) {
      mdpinfo->disabled.store(true, std::memory_order_relaxed);
      return;
    }
  }

  // Kept on the stack so that a crash inside the provider names it.
  char provider_name_for_debugging[16];
  strncpy(provider_name_for_debugging, mdpinfo->name,
          sizeof(provider_name_for_debugging) - 1);
  provider_name_for_debugging[sizeof(provider_name_for_debugging) - 1] = '\0';
  debug::Alias(provider_name_for_debugging);

  // A bound provider can be disabled since the test above: a concurrent
  // dump whose post its runner refused disables it. It is skipped then.
  if (mdpinfo->task_runner && mdpinfo->disabled.load(std::memory_order_relaxed))
    return;

  const bool dump_successful =
      mdpinfo->dump_provider->OnMemoryDump(pmd->dump_args(), pmd);
  if (dump_successful) {
    mdpinfo->consecutive_failures.store(0, std::memory_order_relaxed);
  } else {
    mdpinfo->consecutive_failures.store(
        mdpinfo->consecutive_failures.load(std::memory_order_relaxed) + 1,
        std::memory_order_relaxed);
  }
}

void MemoryDumpManager::FinishAsyncProcessDump(
    std::unique_ptr<ProcessMemoryDumpAsyncState> state) {
  if (!state->callback_task_runner->RunsTasksInCurrentSequence()) {
    scoped_refptr<SingleThreadTaskRunner> callback_task_runner =
        state->callback_task_runner;
    auto handoff = MakeRefCounted<StateHandoff>(std::move(state));
    // Refused or dropped unrun, the task takes the state with it.
    callback_task_runner->PostTask(
        FROM_HERE, BindOnce(&StateHandoff::Finish, Unretained(this), handoff));
    return;
  }

  HeapProfilerScopedIgnore heap_profiler_ignore;
  RX_TRACE_EVENT_SCOPED(kTraceCategory,
                        "MemoryDumpManager::FinishAsyncProcessDump", 0,
                        TRACE_EVENT_FLAG_NONE);
  const uint64_t dump_guid = state->req_args.dump_guid;
  if (state->callback) {
    std::move(state->callback)
        .Run(true, dump_guid, std::move(state->process_memory_dump));
  }
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_NESTABLE_ASYNC_END, kTraceCategory,
                     "ProcessMemoryDump", nullptr, dump_guid, 0,
                     TRACE_EVENT_FLAG_HAS_LOCAL_ID);
}

void MemoryDumpManager::SetupForTracing(
    const TraceConfig::MemoryDumpConfig& memory_dump_config) {
  AutoLock lock(lock_);
  MemoryDumpScheduler::StartParams periodic_config;
  for (const TraceConfig::MemoryDumpConfig::Trigger& trigger :
       memory_dump_config.triggers) {
    if (trigger.trigger_type != MemoryDumpType::PERIODIC_INTERVAL)
      continue;
    if (periodic_config.triggers.empty()) {
      periodic_config.callback = BindRepeating(
          [](DumpRequestCallback request_dump_function,
             MemoryDumpLevelOfDetail level_of_detail) {
            request_dump_function.Run(MemoryDumpType::PERIODIC_INTERVAL,
                                      level_of_detail);
          },
          request_dump_function_);
    }
    periodic_config.triggers.push_back(
        {trigger.level_of_detail, trigger.min_time_between_dumps_ms});
  }

  if (!is_coordinator_ || periodic_config.triggers.empty())
    return;
  scoped_refptr<SingleThreadTaskRunner> dump_thread_task_runner =
      GetOrCreateDumpThreadTaskRunnerLocked();
  if (!dump_thread_task_runner)
    return;  // Logged; no periodic dumps this time.
  MemoryDumpScheduler::GetInstance()->Start(periodic_config,
                                            std::move(dump_thread_task_runner));
}

void MemoryDumpManager::TeardownForTracing() {
  AutoLock lock(lock_);
  MemoryDumpScheduler::GetInstance()->Stop();
}

}  // namespace trace_event
}  // namespace base
