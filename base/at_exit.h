// AtExitManager: the process's registry of closures to run at orderly
// shutdown, the last registered first.
//
// main() keeps one manager on its stack for the whole run; destroying it runs
// what was registered. A newer manager hides the older one for its lifetime,
// so a nested run (a test, for instance) gets a shutdown scope of its own:
//
//   int main() {
//     AtExitManager exit_manager;
//     ...
//   }
//
//   AtExitManager::RegisterCallback(&FlushStatistics, nullptr);
//
// Registration is allowed from any thread; managers are created and
// destroyed on one thread, innermost first. The closures run on the thread
// that destroys the manager, with no lock held, so they may register further
// closures; those go to the manager's stack and are destroyed unrun.
#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include "base/callback.h"
#include "base/containers/circular_deque.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  // Becomes the top manager; the previous one returns when this one goes.
  AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;
  // Runs this manager's closures (unless DisableAllAtExitManagers was
  // called), hands the top back to the previous manager, and destroys what
  // is left unrun. Managers go in the reverse order of their creation.
  ~AtExitManager();

  // Registers func(param) with the top manager. With no manager the call is
  // silently dropped.
  static void RegisterCallback(AtExitCallbackType func, void* param);
  // The same for a closure; with no manager it is destroyed unrun.
  static void RegisterTask(OnceClosure task);

  // Runs the top manager's closures now, the last registered first. Closures
  // registered meanwhile wait for the next call or the manager's end.
  static void ProcessCallbacksNow();

  // From now on no manager runs its closures when destroyed; they are only
  // destroyed. A manager must exist.
  static void DisableAllAtExitManagers();

 protected:
  // A manager that may be created while another one exists; every manager
  // may, so the argument changes nothing.
  explicit AtExitManager(bool shadow);

 private:
  Lock lock_;
  // Used as a stack: pushed and popped at the back.
  circular_deque<OnceClosure> stack_ GUARDED_BY(lock_);
  // The top manager when this one was created; null for the first.
  AtExitManager* const next_manager_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
