// Dispatch sources: Mach-receive sources watch the port model, process
// sources wait for a process descriptor (pidfd) to become readable on one
// watcher thread.

#include <errno.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "compat/internal/descriptors.h"
#include "compat/internal/dispatch.h"

extern "C" {
// Turns port activity and process exits into handler calls on a dispatch queue. Creation checks
// type and mask, builds a Source and arms it, either as an observer of the port behind a receive
// right or through the single ProcWatcher thread, which waits on pidfds with epoll. A
// notification, the end of an event handler and the last resume each recheck the state under the
// source's mutex and queue at most one event call at a time. A source starts suspended, so
// handlers and context can be set before the first resume. The source's mutex is the innermost
// lock: g_ipc_lock or the watcher's mutex is taken before it.
struct dispatch_source_type_s {
  int kind;
};
// The address identifies the type: creation compares pointers and does not read kind, so a copy of
// the struct would be refused.
const dispatch_source_type_s compat_dispatch_source_type_mach_recv = {1};
const dispatch_source_type_s compat_dispatch_source_type_proc = {2};
}

namespace compat::internal {
namespace {

class Source;

// Waits for the exits of the processes that process sources watch.
class ProcWatcher {
 public:
  static ProcWatcher& Get() {
    static ProcWatcher* watcher = new ProcWatcher();  // Never destroyed.
    return *watcher;
  }

  // False when the process is already gone (or cannot be watched).
  bool Watch(pid_t pid, Source* source);
  void Unwatch(Source* source);

 private:
  ProcWatcher();
  static void* Run(void* self);

  const int epfd_;
  Mutex mutex_;
  // Ids are not reused, so an event that epoll returned just before an Unwatch finds no entry,
  // rather than a source added later.
  uint64_t next_id_ COMPAT_GUARDED_BY(mutex_) = 1;
  struct Watched {
    // Not owned by the map: the reference taken in Arm keeps the source alive until Unwatch has
    // erased the entry.
    Source* source;
    int pidfd;
  };
  std::map<uint64_t, Watched> watched_ COMPAT_GUARDED_BY(mutex_);
};

class Source final : public dispatch_source_s,
                     public DispatchObject,
                     public PortObserver {
 public:
  enum class Kind { kMachReceive, kProcess };

  Source(Kind kind, uintptr_t handle, uintptr_t mask, Queue* queue)
      : kind_(kind), handle_(handle), mask_(mask), queue_(queue) {
    queue_->Retain();
  }
  ~Source() override { queue_->Release(); }

  // Starts watching; false when the handle cannot be watched.
  bool Arm();

  void SetEventHandler(dispatch_function_t handler) {
    MutexLock lock(mutex_);
    event_handler_ = handler;
  }
  void SetCancelHandler(dispatch_function_t handler) {
    MutexLock lock(mutex_);
    cancel_handler_ = handler;
  }
  void Cancel();
  bool IsCancelled() {
    MutexLock lock(mutex_);
    return cancelled_;
  }
  uintptr_t handle() const { return handle_; }
  uintptr_t mask() const { return mask_; }
  uintptr_t data() {
    MutexLock lock(mutex_);
    return data_;
  }

  void Suspend() override {
    MutexLock lock(mutex_);
    ++suspend_count_;
  }
  void Resume() override;

  void OnPortChanged(DeferredWake* deferred) override
      COMPAT_REQUIRES(g_ipc_lock) {
    MutexLock lock(mutex_);
    FireIfReadyLocked();
  }
  // Runs on the watcher thread with the watcher's mutex held. exited_ stays set, so an exit during
  // a suspension is delivered by the Resume that ends it.
  void OnProcessExited() {
    MutexLock lock(mutex_);
    exited_ = true;
    FireIfReadyLocked();
  }

 private:
  // Whether the watched thing has an event to deliver.
  bool ReadyLocked() COMPAT_REQUIRES(mutex_);
  // Queues the event handler when an event is due and none is queued.
  void FireIfReadyLocked() COMPAT_REQUIRES(mutex_);
  void CancelIfIdleLocked() COMPAT_REQUIRES(mutex_);
  static void RunEvent(void* self);
  static void RunCancel(void* self);
  void Unwatch();

  const Kind kind_;
  const uintptr_t handle_;
  const uintptr_t mask_;
  Queue* const queue_;
  std::shared_ptr<Port> port_;  // Mach-receive sources.

  Mutex mutex_;
  dispatch_function_t event_handler_ COMPAT_GUARDED_BY(mutex_) = nullptr;
  dispatch_function_t cancel_handler_ COMPAT_GUARDED_BY(mutex_) = nullptr;
  // Starts at 1, so a new source is suspended; handlers are queued only at 0.
  int suspend_count_ COMPAT_GUARDED_BY(mutex_) = 1;
  bool cancelled_ COMPAT_GUARDED_BY(mutex_) = false;
  // An event handler is queued or running; at most one at a time.
  bool in_flight_ COMPAT_GUARDED_BY(mutex_) = false;
  // Never cleared, which limits the cancel handler to one run.
  bool cancel_queued_ COMPAT_GUARDED_BY(mutex_) = false;
  bool watching_ COMPAT_GUARDED_BY(mutex_) = false;
  bool exited_ COMPAT_GUARDED_BY(mutex_) = false;
  bool exit_delivered_ COMPAT_GUARDED_BY(mutex_) = false;
  uintptr_t data_ COMPAT_GUARDED_BY(mutex_) = 0;
};

ProcWatcher::ProcWatcher() : epfd_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epfd_ < 0)
    DispatchCrash("cannot create the process watcher");
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (pthread_create(&thread, &attr, &ProcWatcher::Run, this) != 0)
    DispatchCrash("cannot create the process watcher");
  pthread_attr_destroy(&attr);
}

bool ProcWatcher::Watch(pid_t pid, Source* source) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0)
    return false;
  // Held across epoll_ctl and the insertion: if the exit is reported in between, Run blocks on
  // this mutex and then finds the entry.
  MutexLock lock(mutex_);
  uint64_t id = next_id_++;
  epoll_event ev = {};
  // A pidfd stays readable after the exit. Without EPOLLONESHOT, epoll_wait would keep returning
  // at once until the source is unwatched.
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = id;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, pidfd, &ev) != 0) {
    RawClose(pidfd);
    return false;
  }
  watched_[id] = {source, pidfd};
  return true;
}

// Does nothing when Watch had failed and left no entry. Run calls OnProcessExited under this same
// mutex, so once this returns no such call is in progress for the source and its reference can be
// dropped.
void ProcWatcher::Unwatch(Source* source) {
  MutexLock lock(mutex_);
  for (auto it = watched_.begin(); it != watched_.end(); ++it) {
    if (it->second.source == source) {
      epoll_ctl(epfd_, EPOLL_CTL_DEL, it->second.pidfd, nullptr);
      RawClose(it->second.pidfd);
      watched_.erase(it);
      return;
    }
  }
}

void* ProcWatcher::Run(void* self) {
  auto* watcher = static_cast<ProcWatcher*>(self);
  for (;;) {
    epoll_event events[16];
    int n = epoll_wait(watcher->epfd_, events, 16, -1);
    // An interrupted wait gives n = -1, which skips this loop and waits again.
    for (int i = 0; i < n; ++i) {
      // Checked under the lock: the source may have been cancelled since.
      // epoll_event is packed: copy the id out before taking its address.
      const uint64_t id = events[i].data.u64;
      MutexLock lock(watcher->mutex_);
      auto it = watcher->watched_.find(id);
      if (it == watcher->watched_.end())
        continue;
      it->second.source->OnProcessExited();
    }
  }
  return nullptr;
}

bool Source::Arm() {
  if (kind_ == Kind::kProcess) {
    {
      MutexLock lock(mutex_);
      // Set before Watch, as is the reference below, because the watcher thread may call back as
      // soon as the pidfd is added.
      watching_ = true;
    }
    Retain();  // Held while watched; dropped by the cancellation.
    if (!ProcWatcher::Get().Watch(static_cast<pid_t>(handle_), this)) {
      // Already gone: the exit is the first event.
      MutexLock lock(mutex_);
      exited_ = true;
    }
    return true;
  }
  MutexLock ipc_lock(g_ipc_lock);
  Entry* entry = Space::Get().Find(static_cast<mach_port_name_t>(handle_));
  if (!entry || !entry->receive)
    return false;
  port_ = entry->port;
  port_->observers.push_back(this);
  Retain();
  MutexLock lock(mutex_);
  watching_ = true;
  return true;
}

void Source::Unwatch() {
  {
    // Released before the other locks are taken: callbacks hold g_ipc_lock or the watcher's mutex
    // when they take mutex_, so the reverse nesting here could deadlock.
    MutexLock lock(mutex_);
    if (!watching_)
      return;
    watching_ = false;
  }
  if (kind_ == Kind::kProcess) {
    ProcWatcher::Get().Unwatch(this);
  } else {
    MutexLock ipc_lock(g_ipc_lock);
    auto& observers = port_->observers;
    observers.erase(std::remove(observers.begin(), observers.end(),
                                static_cast<PortObserver*>(this)),
                    observers.end());
  }
  Release();
}

// A Mach-receive source reads its port's queue, which needs the port lock
// as well: every caller for such a source holds it (OnPortChanged,
// RunEvent, Resume), which the analysis cannot follow through the kind.
bool Source::ReadyLocked() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  if (kind_ == Kind::kProcess)
    return exited_ && !exit_delivered_;
  return port_->alive && !port_->queue.empty();
}

void Source::FireIfReadyLocked() {
  // An event refused here is not lost: the port's queue or exited_ still shows it when Resume or
  // the end of RunEvent calls this again.
  if (cancelled_ || suspend_count_ > 0 || in_flight_ || !ReadyLocked())
    return;
  in_flight_ = true;
  Retain();
  queue_->Async(this, &Source::RunEvent);
}

void Source::CancelIfIdleLocked() {
  // A cancel during a running handler or a suspension is finished by the end of RunEvent or by
  // Resume, so the cancel handler follows the last event handler.
  if (!cancelled_ || in_flight_ || cancel_queued_ || suspend_count_ > 0)
    return;
  cancel_queued_ = true;
  Retain();
  queue_->Async(this, &Source::RunCancel);
}

void Source::RunEvent(void* self) {
  auto* source = static_cast<Source*>(self);
  dispatch_function_t handler = nullptr;
  {
    MutexLock lock(source->mutex_);
    // If the source was cancelled after this call was queued, handler stays null, but the steps
    // below must still clear in_flight_ and let the cancel handler through.
    if (!source->cancelled_) {
      handler = source->event_handler_;
      if (source->kind_ == Kind::kProcess) {
        source->exit_delivered_ = true;
        source->data_ = DISPATCH_PROC_EXIT & source->mask_;
      }
    }
  }
  // No lock is held here, so the handler may read the data, receive from the port or cancel the
  // source.
  if (handler)
    handler(source->context());
  {
    // Level-triggered, like the kernel's: a message still queued fires the
    // handler again.
    std::unique_ptr<MutexLock> ipc_lock;
    if (source->kind_ == Kind::kMachReceive)
      ipc_lock = std::make_unique<MutexLock>(g_ipc_lock);
    MutexLock lock(source->mutex_);
    source->in_flight_ = false;
    // With three messages queued and a handler that takes one per call, this queues a second and a
    // third call, then finds the queue empty and stops.
    source->FireIfReadyLocked();
    source->CancelIfIdleLocked();
  }
  source->Release();
}

void Source::RunCancel(void* self) {
  auto* source = static_cast<Source*>(self);
  dispatch_function_t handler;
  {
    MutexLock lock(source->mutex_);
    handler = source->cancel_handler_;
  }
  if (handler)
    handler(source->context());
  source->Release();
}

void Source::Cancel() {
  {
    MutexLock lock(mutex_);
    if (cancelled_)
      return;
    cancelled_ = true;
  }
  Unwatch();
  MutexLock lock(mutex_);
  CancelIfIdleLocked();
}

void Source::Resume() {
  std::unique_ptr<MutexLock> ipc_lock;
  if (kind_ == Kind::kMachReceive)
    ipc_lock = std::make_unique<MutexLock>(g_ipc_lock);
  MutexLock lock(mutex_);
  if (suspend_count_ == 0)
    DispatchCrash("over-resume of a source");
  // Suspensions nest: a new source suspended once more is at 2, so the first resume stops here at
  // 1 and the second goes on at 0.
  if (--suspend_count_ > 0)
    return;
  FireIfReadyLocked();
  CancelIfIdleLocked();
}

Source* AsSource(dispatch_source_t source) {
  auto* result = dynamic_cast<Source*>(source);
  if (!result)
    DispatchCrash("not a source");
  return result;
}

}  // namespace
}  // namespace compat::internal

using compat::internal::AsSource;

extern "C" {

dispatch_source_t dispatch_source_create(dispatch_source_type_t type,
                                         uintptr_t handle,
                                         uintptr_t mask,
                                         dispatch_queue_t queue) {
  using compat::internal::Source;
  Source::Kind kind;
  // The mask must match exactly: 0 for a Mach-receive source, DISPATCH_PROC_EXIT for a process
  // source. Anything else returns null before a source is allocated.
  if (type == &compat_dispatch_source_type_mach_recv && mask == 0)
    kind = Source::Kind::kMachReceive;
  else if (type == &compat_dispatch_source_type_proc &&
           mask == DISPATCH_PROC_EXIT)
    kind = Source::Kind::kProcess;
  else
    return nullptr;
  auto* source =
      new Source(kind, handle, mask, compat::internal::AsQueue(queue));
  if (!source->Arm()) {
    source->Release();
    return nullptr;
  }
  return source;
}

void dispatch_source_set_event_handler_f(dispatch_source_t source,
                                         dispatch_function_t handler) {
  AsSource(source)->SetEventHandler(handler);
}

void dispatch_source_set_cancel_handler_f(dispatch_source_t source,
                                          dispatch_function_t handler) {
  AsSource(source)->SetCancelHandler(handler);
}

void dispatch_source_cancel(dispatch_source_t source) {
  AsSource(source)->Cancel();
}

intptr_t dispatch_source_testcancel(dispatch_source_t source) {
  return AsSource(source)->IsCancelled() ? 1 : 0;
}

uintptr_t dispatch_source_get_handle(dispatch_source_t source) {
  return AsSource(source)->handle();
}

uintptr_t dispatch_source_get_mask(dispatch_source_t source) {
  return AsSource(source)->mask();
}

// Stays 0 until the event of a process source runs, then reads DISPATCH_PROC_EXIT. Mach-receive
// sources leave it at 0.
uintptr_t dispatch_source_get_data(dispatch_source_t source) {
  return AsSource(source)->data();
}

}  // extern "C"
