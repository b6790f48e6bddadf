#include "base/at_exit.h"

#include <atomic>
#include <utility>

#include "base/bind.h"
#include "base/check.h"

namespace base {
namespace {

// The newest live manager. Managers come and go on one thread, but any
// thread may register: the releasing store on creation makes a manager's
// construction visible to a thread that finds it here.
std::atomic<AtExitManager*> g_top_manager{nullptr};

// Once set, stays set for every manager. Set from any thread.
std::atomic<bool> g_disable_managers{false};

}  // namespace

AtExitManager::AtExitManager()
    : next_manager_(g_top_manager.load(std::memory_order_relaxed)) {
  g_top_manager.store(this, std::memory_order_release);
}

AtExitManager::AtExitManager(bool shadow) : AtExitManager() {}

AtExitManager::~AtExitManager() {
  AtExitManager* top = g_top_manager.load(std::memory_order_relaxed);
  if (top) {
    // Out of order, the top pointer would be left at a destroyed manager.
    CHECK(top == this) << "AtExitManagers must be destroyed innermost first";
    if (!g_disable_managers.load(std::memory_order_relaxed))
      ProcessCallbacksNow();
    g_top_manager.store(next_manager_, std::memory_order_release);
  }
  // Closures still here (registered while the others ran, or all of them
  // after DisableAllAtExitManagers) are destroyed with the stack, unrun.
}

// static
void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  RegisterTask(BindOnce(func, param));
}

// static
void AtExitManager::RegisterTask(OnceClosure task) {
  AtExitManager* top = g_top_manager.load(std::memory_order_acquire);
  if (!top)
    return;
  AutoLock lock(top->lock_);
  top->stack_.push_back(std::move(task));
}

// static
void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* top = g_top_manager.load(std::memory_order_acquire);
  if (!top)
    return;

  // The closures run without the lock, so that they may register more; what
  // they register stays on the manager's stack for later.
  circular_deque<OnceClosure> tasks;
  {
    AutoLock lock(top->lock_);
    tasks.swap(top->stack_);
  }
  while (!tasks.empty()) {
    OnceClosure task = std::move(tasks.back());
    std::move(task).Run();
    tasks.pop_back();
  }
}

// static
void AtExitManager::DisableAllAtExitManagers() {
  AtExitManager* top = g_top_manager.load(std::memory_order_acquire);
  CHECK(top) << "DisableAllAtExitManagers needs an AtExitManager";
  AutoLock lock(top->lock_);
  g_disable_managers.store(true, std::memory_order_relaxed);
}

}  // namespace base
