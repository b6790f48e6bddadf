// MemoryDumpManager: the process-wide registry of memory-dump providers,
// and the engine that turns one dump request into one ProcessMemoryDump by
// visiting every provider on the sequence it asked for.
//
//   MemoryDumpManager::GetInstance()->RegisterDumpProvider(
//       &cache_provider, "Cache", ThreadTaskRunnerHandle::Get());
//   ...
//   MemoryDumpManager::GetInstance()->CreateProcessDump(
//       args, BindOnce([](bool success, uint64_t dump_guid,
//                         std::unique_ptr<ProcessMemoryDump> pmd) { ... }));
//
// A provider registered with a task runner is called on that runner's
// sequence, one without on the manager's own "MemoryInfra" thread; a dump
// hops between runners with posted tasks and hands the result back to the
// requesting thread. A provider that fails three dumps in a row is not
// called again. Periodic dumps while tracing come from the scheduler, which
// asks the embedder (through the callback given to Initialize) to request
// them.
//
// A request never ends the process: one that cannot be served gets its
// callback with success false, and a provider that cannot be reached is
// skipped.
#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_MANAGER_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/trace_event/memory_dump_request_args.h"
#include "base/trace_event/trace_config.h"

namespace base {

class SequencedTaskRunner;
class SingleThreadTaskRunner;
class Thread;

namespace trace_event {

class MemoryDumpProvider;
class ProcessMemoryDump;

class MemoryDumpManager {
 public:
  // Asks the embedder for a dump of the given type and level; the embedder
  // answers with CreateProcessDump.
  using DumpRequestCallback =
      RepeatingCallback<void(MemoryDumpType, MemoryDumpLevelOfDetail)>;
  // The end of one dump: whether it was served, the request's guid, and
  // the dump (null when it was not served).
  using ProcessDumpDoneCallback =
      OnceCallback<void(bool success,
                        uint64_t dump_guid,
                        std::unique_ptr<ProcessMemoryDump> pmd)>;

  static constexpr char kTraceCategory[] = "disabled-by-default-memory-infra";
  // Failed dumps in a row after which a provider is no longer called.
  static constexpr int kMaxConsecutiveFailuresCount = 3;

  // The testing instance while one exists, otherwise the process-wide
  // manager, made on first use and never destroyed.
  static MemoryDumpManager* GetInstance();
  // A manager that GetInstance returns until it is destroyed.
  static std::unique_ptr<MemoryDumpManager> CreateInstanceForTesting();

  MemoryDumpManager(const MemoryDumpManager&) = delete;
  MemoryDumpManager& operator=(const MemoryDumpManager&) = delete;
  virtual ~MemoryDumpManager();

  // Only a coordinator starts periodic dumps. Registers "Malloc".
  void Initialize(DumpRequestCallback request_dump_function,
                  bool is_coordinator);

  // `name` must outlive the registration. Without a runner the provider is
  // called on the "MemoryInfra" thread. Registering one provider twice on
  // one runner keeps one registration.
  void RegisterDumpProvider(MemoryDumpProvider* mdp,
                            const char* name,
                            scoped_refptr<SingleThreadTaskRunner> task_runner);
  void RegisterDumpProviderWithSequencedTaskRunner(
      MemoryDumpProvider* mdp,
      const char* name,
      scoped_refptr<SequencedTaskRunner> task_runner);

  // No dump step that begins after this returns calls `mdp`. A provider
  // bound to a runner is unregistered on that runner's sequence; one
  // without may still be inside a call begun earlier on the "MemoryInfra"
  // thread, so it should go through UnregisterAndDeleteDumpProviderSoon.
  void UnregisterDumpProvider(MemoryDumpProvider* mdp);
  // Unregisters `mdp` and deletes it once no dump in progress holds it (at
  // once when none does, or when it was not registered).
  void UnregisterAndDeleteDumpProviderSoon(
      std::unique_ptr<MemoryDumpProvider> mdp);

  bool IsDumpProviderRegisteredForTesting(MemoryDumpProvider* mdp);

  // The "MemoryInfra" thread's runner, starting the thread on first use;
  // null when the thread cannot be started.
  scoped_refptr<SingleThreadTaskRunner> GetDumpThreadTaskRunner();

  // Calls every provider and runs `callback` on this thread with the dump.
  // The calling thread must have a single-thread runner; without one, or
  // for a level other than BACKGROUND while the trace's argument filter is
  // on, the callback runs at once with success false and no dump.
  void CreateProcessDump(const MemoryDumpRequestArgs& args,
                         ProcessDumpDoneCallback callback);

  // Starts the periodic triggers of `memory_dump_config` (coordinator
  // only); TeardownForTracing stops them.
  void SetupForTracing(const TraceConfig::MemoryDumpConfig& memory_dump_config);
  void TeardownForTracing();

  // Makes the "MemoryInfra" thread fail to start from now on.
  void SetDumpThreadStartFailsForTesting();

 private:
  struct MemoryDumpProviderInfo;
  struct ProcessMemoryDumpAsyncState;
  class StateHandoff;

  // Descending by (task runner, provider) address, so the records of one
  // runner sit together and those without a runner come last.
  struct ProviderInfoOrder {
    bool operator()(const scoped_refptr<MemoryDumpProviderInfo>& a,
                    const scoped_refptr<MemoryDumpProviderInfo>& b) const;
  };
  using MemoryDumpProviderInfoSet =
      std::set<scoped_refptr<MemoryDumpProviderInfo>, ProviderInfoOrder>;

  MemoryDumpManager();

  void RegisterDumpProviderInternal(
      MemoryDumpProvider* mdp,
      const char* name,
      scoped_refptr<SequencedTaskRunner> task_runner);
  void UnregisterDumpProviderInternal(
      MemoryDumpProvider* mdp,
      std::unique_ptr<MemoryDumpProvider> owned_mdp);

  scoped_refptr<SingleThreadTaskRunner> GetOrCreateDumpThreadTaskRunnerLocked()
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // The steps of one dump; each owns the state while it runs.
  void ContinueAsyncProcessDump(
      std::unique_ptr<ProcessMemoryDumpAsyncState> state);
  void InvokeOnMemoryDump(MemoryDumpProviderInfo* mdpinfo,
                          ProcessMemoryDump* pmd);
  void FinishAsyncProcessDump(
      std::unique_ptr<ProcessMemoryDumpAsyncState> state);

  MemoryDumpProviderInfoSet dump_providers_ GUARDED_BY(lock_);
  DumpRequestCallback request_dump_function_ GUARDED_BY(lock_);
  bool is_coordinator_ GUARDED_BY(lock_) = false;
  Lock lock_;
  std::unique_ptr<Thread> dump_thread_ GUARDED_BY(lock_);
  bool dump_thread_start_fails_for_testing_ GUARDED_BY(lock_) = false;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_MANAGER_H_
