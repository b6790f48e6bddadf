// ThreadIdNameManager: the names of the process's threads, for logs, traces
// and crash reports. Threads created through PlatformThread register here;
// the first named thread that was not (the main thread, usually) is kept as
// the process's main thread. Names are kept whole and interned: a returned
// name stays valid for the rest of the process.
//
//   PlatformThread::SetName("CrBrowserMain");  // records it here
//   const char* name = ThreadIdNameManager::GetInstance()->GetName(id);
#ifndef BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
#define BASE_THREADING_THREAD_ID_NAME_MANAGER_H_

#include <map>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"

namespace base {

class ThreadIdNameManager {
 public:
  // Told of every name change, on the renamed thread with the manager's
  // lock held: it must not call back into the manager.
  class Observer {
   public:
    virtual ~Observer();
    virtual void OnThreadNameChanged(const char* name) = 0;
  };

  // Created on first use and never destroyed.
  static ThreadIdNameManager* GetInstance();

  // The interned empty name.
  static const char* GetDefaultInternedString();

  ThreadIdNameManager(const ThreadIdNameManager&) = delete;
  ThreadIdNameManager& operator=(const ThreadIdNameManager&) = delete;

  // Called by every created thread when it starts, and after its body
  // returns.
  void RegisterThread(PlatformThreadHandle::Handle handle, PlatformThreadId id);
  void RemoveName(PlatformThreadHandle::Handle handle, PlatformThreadId id);

  // Names the calling thread.
  void SetName(const std::string& name);

  // The empty name for an id that was never registered or has ended.
  const char* GetName(PlatformThreadId id);
  // Lock-free: the calling thread's interned name, or the empty name.
  const char* GetNameForCurrentThread();

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

 private:
  ThreadIdNameManager();
  ~ThreadIdNameManager() = delete;

  Lock lock_;
  // Interned names are allocated once and never freed.
  std::map<std::string, std::string*> name_to_interned_name_ GUARDED_BY(lock_);
  std::map<PlatformThreadId, PlatformThreadHandle::Handle> thread_id_to_handle_
      GUARDED_BY(lock_);
  std::map<PlatformThreadHandle::Handle, std::string*>
      thread_handle_to_interned_name_ GUARDED_BY(lock_);
  // The first named thread that was not registered.
  std::string* main_process_name_ GUARDED_BY(lock_) = nullptr;
  PlatformThreadId main_process_id_ GUARDED_BY(lock_) = kInvalidThreadId;
  std::vector<Observer*> observers_ GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
