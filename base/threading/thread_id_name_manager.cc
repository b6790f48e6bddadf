/*
 * Keeps one shared string for each distinct name, so that names can be handed out as bare
 * pointers. Looking up an id takes two steps, id to handle and handle to name; a registered thread
 * starts with the empty name and SetName repoints it. An unregistered thread that names itself
 * goes into a separate name and id pair, which GetName tries first. The calling thread's name also
 * sits in a thread-local slot, read without the lock.
 */
#include "base/threading/thread_id_name_manager.h"

#include <algorithm>

#include "base/threading/thread_local.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

namespace base {
namespace {

// The interned empty name, set once by the manager's constructor.
std::string* g_default_name = nullptr;

ThreadLocalPointer<const char>& CurrentThreadName() {
  static auto* const name = new ThreadLocalPointer<const char>();
  return *name;
}

}  // namespace

ThreadIdNameManager::Observer::~Observer() = default;

ThreadIdNameManager::ThreadIdNameManager() {
  AutoLock auto_lock(lock_);
  g_default_name = new std::string();
  name_to_interned_name_[*g_default_name] = g_default_name;
}

// static
ThreadIdNameManager* ThreadIdNameManager::GetInstance() {
  static ThreadIdNameManager* const instance = new ThreadIdNameManager();
  return instance;
}

// static
const char* ThreadIdNameManager::GetDefaultInternedString() {
  // The constructor sets g_default_name, so the manager must exist before the pointer is read.
  GetInstance();
  return g_default_name->c_str();
}

void ThreadIdNameManager::RegisterThread(PlatformThreadHandle::Handle handle,
                                         PlatformThreadId id) {
  AutoLock auto_lock(lock_);
  thread_id_to_handle_[id] = handle;
  thread_handle_to_interned_name_[handle] =
      name_to_interned_name_[*g_default_name];
}

void ThreadIdNameManager::SetName(const std::string& name) {
  PlatformThreadId id = PlatformThread::CurrentId();
  const char* interned_name = nullptr;
  {
    AutoLock auto_lock(lock_);

    // operator[] inserts null for a name not seen before, which the next step fills; a known name
    // yields its existing string, so equal names share one pointer.
    std::string*& leaked_str = name_to_interned_name_[name];
    if (!leaked_str)
      leaked_str = new std::string(name);

    CurrentThreadName().Set(leaked_str->c_str());
    for (Observer* observer : observers_)
      observer->OnThreadNameChanged(leaked_str->c_str());

    auto id_to_handle_iter = thread_id_to_handle_.find(id);
    if (id_to_handle_iter == thread_id_to_handle_.end()) {
      // Not created through PlatformThread: the process's main thread.
      main_process_name_ = leaked_str;
      main_process_id_ = id;
      return;
    }
    thread_handle_to_interned_name_[id_to_handle_iter->second] = leaked_str;
    interned_name = leaked_str->c_str();
  }
  // Outside the lock: making the thread's tracker allocates. Interned names
  // live for the rest of the process, as the tracker needs.
  trace_event::AllocationContextTracker::SetCurrentThreadName(interned_name);
}

const char* ThreadIdNameManager::GetName(PlatformThreadId id) {
  AutoLock auto_lock(lock_);
  // The null test matters: until an unregistered thread is named, main_process_id_ is
  // kInvalidThreadId, and a query for that very id would match and dereference null.
  if (main_process_name_ && id == main_process_id_)
    return main_process_name_->c_str();

  auto id_to_handle_iter = thread_id_to_handle_.find(id);
  if (id_to_handle_iter == thread_id_to_handle_.end())
    return g_default_name->c_str();

  auto handle_to_name_iter =
      thread_handle_to_interned_name_.find(id_to_handle_iter->second);
  if (handle_to_name_iter == thread_handle_to_interned_name_.end())
    return g_default_name->c_str();
  return handle_to_name_iter->second->c_str();
}

// The slot is null until SetName has run on this thread, even when the thread is registered.
const char* ThreadIdNameManager::GetNameForCurrentThread() {
  const char* name = CurrentThreadName().Get();
  return name ? name : "";
}

void ThreadIdNameManager::RemoveName(PlatformThreadHandle::Handle handle,
                                     PlatformThreadId id) {
  AutoLock auto_lock(lock_);
  thread_handle_to_interned_name_.erase(handle);

  // A newer thread may have been given the same id: keep its mapping.
  auto id_to_handle_iter = thread_id_to_handle_.find(id);
  // If handle B registers under id 7 before handle A, also 7, is removed, the map holds 7 to B; B
  // differs from A, so the entry stays.
  if (id_to_handle_iter != thread_id_to_handle_.end() &&
      id_to_handle_iter->second == handle) {
    thread_id_to_handle_.erase(id_to_handle_iter);
  }
}

void ThreadIdNameManager::AddObserver(Observer* observer) {
  AutoLock auto_lock(lock_);
  observers_.push_back(observer);
}

// Observers are called under this lock, so once this returns no other thread is still inside a
// callback to this one. Duplicate entries all go.
void ThreadIdNameManager::RemoveObserver(Observer* observer) {
  AutoLock auto_lock(lock_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

}  // namespace base
