// kqueue over epoll. Descriptor filters are epoll registrations; Mach port
// filters watch the port model and wake the epoll wait through an eventfd;
// process filters are process descriptors (pidfd) in the epoll set.

#include <sys/event.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <mach/mach.h>

#include "compat/internal/descriptors.h"
#include "compat/internal/ipc.h"
#include "compat/internal/spin.h"

namespace compat::internal {
namespace {

constexpr uint64_t kTagShift = 32;
constexpr uint64_t kTagFd = 1;
constexpr uint64_t kTagProc = 2;
constexpr uint64_t kTagWake = 3;

uint64_t EpollData(uint64_t tag, int fd) {
  return (tag << kTagShift) | static_cast<uint32_t>(fd);
}

using Clock = std::chrono::steady_clock;

// The kqueue's wake-up descriptor, written when a watched port or set
// changes while a wait sleeps in epoll. One write is enough until a wait
// has read it: later changes skip the system call. A sender makes it after
// it has released the port lock, so that the wait it wakes does not find
// the lock still held. A wait that only watches ports first watches the
// change count for a short while (see spin.h), and a change while no wait
// sleeps writes nothing at all. Shared by the kqueue and its port watches,
// so that a wake-up delivered after the unlock never meets a closed
// descriptor.
class WakeFd final : public LateWake {
 public:
  explicit WakeFd(int fd) : fd_(fd) {}
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  ~WakeFd() { RawClose(fd_); }

  int fd() const { return fd_; }

  // LateWake:
  void WakeNow() override { Wake(); }

  // Needs no lock: the counts order it against the waits.
  void Wake() {
    // Moved on before the sleepers are read, while a wait counts itself a
    // sleeper before it reads the changes: either the change is written
    // for the sleeper, or the wait sees it and does not sleep.
    changes_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0)
      return;
    if (pending_.exchange(true, std::memory_order_relaxed))
      return;
    uint64_t one = 1;
    ssize_t rv = write(fd_, &one, sizeof(one));
    (void)rv;  // A full counter already wakes the waiter.
  }

  // Read before a wait looks at the watched ports under the port lock: a
  // change made after that look moves it on.
  uint32_t changes() const { return changes_.load(std::memory_order_acquire); }

  // Around an epoll wait. True when a change came since `seen`: the wait
  // must not sleep.
  bool BeginSleep(uint32_t seen) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    return changes_.load(std::memory_order_seq_cst) != seen;
  }
  void EndSleep() { sleepers_.fetch_sub(1, std::memory_order_relaxed); }

  // Reads the wake-up. The caller then looks at the watched ports, under
  // the port lock: a change made after the read either comes before that
  // look, or after the flag is clear again and writes anew.
  void Drain() {
    uint64_t count;
    ssize_t rv = read(fd_, &count, sizeof(count));
    (void)rv;
    pending_.store(false, std::memory_order_relaxed);
  }

  SpinBudget& spin_budget() { return spin_budget_; }

 private:
  const int fd_;
  // A write was made that no wait has read yet.
  std::atomic<bool> pending_{false};
  // Changes of the watched ports and sets so far.
  std::atomic<uint32_t> changes_{0};
  // Waits in epoll, or about to be.
  std::atomic<uint32_t> sleepers_{0};
  SpinBudget spin_budget_;
};

// Wakes the kqueue's wait when a watched port or set changes.
class MachWatch final : public PortObserver {
 public:
  explicit MachWatch(std::shared_ptr<WakeFd> wake) : wake_(std::move(wake)) {}
  void OnPortChanged(DeferredWake* deferred) override
      COMPAT_REQUIRES(g_ipc_lock) {
    if (deferred)
      deferred->Defer(wake_);
    else
      wake_->Wake();
  }

 private:
  const std::shared_ptr<WakeFd> wake_;
};

struct Knote {
  kevent64_s kev = {};
  bool enabled = true;
  // Descriptor filters on files epoll cannot watch (regular files): those
  // are always ready, as poll reports them.
  bool always_ready = false;
  // The call that last reported it, so that one call reports it once.
  uint64_t reported_stamp = 0;
  // EVFILT_MACHPORT.
  std::shared_ptr<Port> port;
  std::shared_ptr<PortSet> set;
  std::unique_ptr<MachWatch> watch;
  // EVFILT_PROC.
  int pidfd = -1;
};

using Key = std::pair<uint64_t, int16_t>;
using KnoteMap = std::map<Key, std::unique_ptr<Knote>>;

bool IsDescriptorFilter(int16_t filter) {
  return filter == EVFILT_READ || filter == EVFILT_WRITE;
}

uint32_t EpollEventsFor(int16_t filter) {
  return filter == EVFILT_READ ? (EPOLLIN | EPOLLRDHUP) : EPOLLOUT;
}

// How many descriptor registrations, over all kqueues, each watched
// descriptor has; g_watched_marks mirrors which counts are not zero.
Mutex g_watch_lock;

std::map<int, int>& WatchCounts() COMPAT_REQUIRES(g_watch_lock) {
  static auto* counts = new std::map<int, int>();
  return *counts;
}

void SetWatchedMark(int fd, bool watched) {
  if (fd < 0 || fd >= kMarkedFds)
    return;
  const uint64_t bit = uint64_t{1} << (fd % 64);
  if (watched)
    g_watched_marks[fd / 64].fetch_or(bit, std::memory_order_release);
  else
    g_watched_marks[fd / 64].fetch_and(~bit, std::memory_order_release);
}

void NoteWatched(int fd) {
  MutexLock lock(g_watch_lock);
  if (WatchCounts()[fd]++ == 0)
    SetWatchedMark(fd, true);
}

void NoteUnwatched(int fd) {
  MutexLock lock(g_watch_lock);
  auto it = WatchCounts().find(fd);
  if (it == WatchCounts().end())
    return;
  if (--it->second == 0) {
    WatchCounts().erase(it);
    SetWatchedMark(fd, false);
  }
}

bool IsWatched(int fd) {
  MutexLock lock(g_watch_lock);
  return WatchCounts().count(fd) != 0;
}

// Room for the epoll events of one wait; on the stack for the usual few.
class EpollBuffer {
 public:
  explicit EpollBuffer(size_t size) : size_(size) {
    if (size_ > kInline) {
      heap_.resize(size_);
      data_ = heap_.data();
    }
  }
  epoll_event* data() { return data_; }
  int size() const {
    return static_cast<int>(std::min<size_t>(size_, INT32_MAX));
  }

 private:
  static constexpr size_t kInline = 64;
  size_t size_;
  epoll_event inline_[kInline];
  std::vector<epoll_event> heap_;
  epoll_event* data_ = inline_;
};

class Kqueue {
 public:
  Kqueue(int epfd, int wake_fd)
      : epfd_(epfd), wake_(std::make_shared<WakeFd>(wake_fd)) {}
  ~Kqueue();

  // Drops the descriptor registrations of `fd`, which is about to be
  // closed, and its epoll interest while it is still open.
  void Forget(int fd);

  int Kevent(const kevent64_s* changes,
             int nchanges,
             kevent64_s* events,
             int nevents,
             unsigned int flags,
             const timespec* timeout);

 private:
  // Epoll's registration of a descriptor. One whose knotes are all
  // one-shot is registered with EPOLLONESHOT: epoll disarms it when it
  // reports, as the knotes go, and a new one-shot knote arms it again with
  // one call instead of two.
  struct Interest {
    uint32_t events;
    // False once an EPOLLONESHOT registration has reported: it then
    // reports nothing until modified.
    bool armed;
  };

  int Apply(const kevent64_s& change) COMPAT_REQUIRES(mutex_);
  int Add(const kevent64_s& change, Knote* knote) COMPAT_REQUIRES(mutex_);
  void Remove(const Key& key) COMPAT_REQUIRES(mutex_);
  void Unwatch(Knote* knote);
  // Brings epoll's registration of `fd` in line with its enabled knotes;
  // 0, or the errno of a refused registration.
  int UpdateInterest(int fd) COMPAT_REQUIRES(mutex_);
  // A regular file, which epoll cannot watch: always readable and
  // writable, for every knote of it.
  void MarkAlwaysReady(int fd) COMPAT_REQUIRES(mutex_);
  // Bookkeeping of interest_, keeping armed_count_.
  void SetInterest(int fd, uint32_t events) COMPAT_REQUIRES(mutex_);
  void EraseInterest(std::map<int, Interest>::iterator it)
      COMPAT_REQUIRES(mutex_);
  Knote* FindKnote(uint64_t ident, int16_t filter) COMPAT_REQUIRES(mutex_);

  struct Output {
    kevent64_s* events;
    int capacity;
    uint64_t stamp;
    int count = 0;
    bool full() const { return count >= capacity; }
  };
  // Reports a ready knote; one-shot knotes are removed.
  void Report(Output& out, Knote* knote, kevent64_s event)
      COMPAT_REQUIRES(mutex_);
  void CollectMach(Output& out) COMPAT_REQUIRES(mutex_);
  // Whether every enabled registration watches a port or a set.
  bool WatchesOnlyPorts() COMPAT_REQUIRES(mutex_);
  void CollectAlwaysReady(Output& out) COMPAT_REQUIRES(mutex_);
  void CollectEpoll(Output& out, const epoll_event* ready, int n, bool* woken)
      COMPAT_REQUIRES(mutex_);

  const int epfd_;
  const std::shared_ptr<WakeFd> wake_;
  Mutex mutex_;
  KnoteMap knotes_ COMPAT_GUARDED_BY(mutex_);
  // The last knote removed, kept with its map node for the next one.
  KnoteMap::node_type spare_ COMPAT_GUARDED_BY(mutex_);
  // The EVFILT_MACHPORT knotes among them, which every call looks at.
  std::vector<Knote*> mach_knotes_ COMPAT_GUARDED_BY(mutex_);
  // The last look found none of them ready, at this count of changes. A
  // knote added or enabled since must be looked at: its port may have been
  // ready all along.
  bool mach_quiet_ COMPAT_GUARDED_BY(mutex_) = false;
  uint32_t mach_quiet_changes_ COMPAT_GUARDED_BY(mutex_) = 0;
  // How many knotes are always ready, and how many watch a process.
  size_t always_ready_count_ COMPAT_GUARDED_BY(mutex_) = 0;
  size_t proc_count_ COMPAT_GUARDED_BY(mutex_) = 0;
  // Numbers the calls, for Knote::reported_stamp.
  uint64_t next_stamp_ COMPAT_GUARDED_BY(mutex_) = 1;
  // Reused by each call: the ports found ready, and the knotes always
  // ready.
  struct ReadyPort {
    Knote* knote;
    mach_port_name_t holder;
  };
  std::vector<ReadyPort> ready_ports_ COMPAT_GUARDED_BY(mutex_);
  std::vector<Knote*> ready_knotes_ COMPAT_GUARDED_BY(mutex_);
  // Descriptors registered with epoll. A disarmed registration whose
  // knotes are gone stays: it reports nothing, and the next knote re-arms
  // it with one call.
  std::map<int, Interest> interest_ COMPAT_GUARDED_BY(mutex_);
  // How many of them are armed.
  size_t armed_count_ COMPAT_GUARDED_BY(mutex_) = 0;
};

Kqueue::~Kqueue() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  for (auto& [key, knote] : knotes_) {
    Unwatch(knote.get());
    if (IsDescriptorFilter(key.second))
      NoteUnwatched(static_cast<int>(key.first));
  }
}

void Kqueue::Forget(int fd) {
  MutexLock lock(mutex_);
  for (int16_t filter : {int16_t{EVFILT_READ}, int16_t{EVFILT_WRITE}}) {
    const Key key{static_cast<uint64_t>(fd), filter};
    if (knotes_.count(key))
      Remove(key);
  }
  // Also a disarmed registration: the descriptor may live on elsewhere
  // (a duplicate, a child's copy), and epoll would keep it for the number.
  auto it = interest_.find(fd);
  if (it != interest_.end()) {
    epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
    EraseInterest(it);
  }
}

void Kqueue::SetInterest(int fd, uint32_t events) {
  Interest& interest = interest_[fd];
  if (!interest.armed)
    ++armed_count_;
  interest = Interest{events, true};
}

void Kqueue::EraseInterest(std::map<int, Interest>::iterator it) {
  if (it->second.armed)
    --armed_count_;
  interest_.erase(it);
}

void Kqueue::Unwatch(Knote* knote) {
  if (knote->watch) {
    MutexLock lock(g_ipc_lock);
    auto& observers =
        knote->port ? knote->port->observers : knote->set->observers;
    observers.erase(
        std::remove(observers.begin(), observers.end(), knote->watch.get()),
        observers.end());
  }
  if (knote->pidfd >= 0)
    RawClose(knote->pidfd);
}

Knote* Kqueue::FindKnote(uint64_t ident, int16_t filter) {
  auto it = knotes_.find({ident, filter});
  return it == knotes_.end() ? nullptr : it->second.get();
}

void Kqueue::MarkAlwaysReady(int fd) {
  for (int16_t filter : {int16_t{EVFILT_READ}, int16_t{EVFILT_WRITE}}) {
    Knote* knote = FindKnote(static_cast<uint64_t>(fd), filter);
    if (knote && !knote->always_ready) {
      knote->always_ready = true;
      ++always_ready_count_;
    }
  }
}

int Kqueue::UpdateInterest(int fd) {
  uint32_t events = 0;
  bool always_ready = false;
  bool all_one_shot = true;
  for (int16_t filter : {int16_t{EVFILT_READ}, int16_t{EVFILT_WRITE}}) {
    Knote* knote = FindKnote(static_cast<uint64_t>(fd), filter);
    if (!knote)
      continue;
    always_ready |= knote->always_ready;
    if (knote->enabled) {
      events |= EpollEventsFor(filter);
      all_one_shot &= (knote->kev.flags & EV_ONESHOT) != 0;
    }
  }
  if (always_ready) {
    MarkAlwaysReady(fd);
    return 0;
  }
  if (events != 0 && all_one_shot)
    events |= EPOLLONESHOT;
  auto it = interest_.find(fd);
  if (events == 0) {
    // A disarmed registration reports nothing: left for the next knote.
    if (it != interest_.end() && it->second.armed) {
      epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
      EraseInterest(it);
    }
    return 0;
  }
  if (it != interest_.end() && it->second.armed && it->second.events == events)
    return 0;
  epoll_event ev = {};
  ev.events = events;
  ev.data.u64 = EpollData(kTagFd, fd);
  int rv = -1;
  if (it != interest_.end())
    rv = epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
  // Not registered yet, or the registration went with a descriptor closed
  // behind close$NOCANCEL's back whose number was reused.
  if (rv != 0)
    rv = epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
  if (rv != 0) {
    const int err = errno;
    if (it != interest_.end())
      EraseInterest(it);
    if (err == EPERM) {
      MarkAlwaysReady(fd);
      return 0;
    }
    return err;
  }
  SetInterest(fd, events);
  return 0;
}

int Kqueue::Add(const kevent64_s& change, Knote* knote) {
  switch (change.filter) {
    case EVFILT_READ:
    case EVFILT_WRITE: {
      // Epoll's registration, once the knote is stored, tells whether the
      // descriptor is open.
      return change.ident > INT32_MAX ? EBADF : 0;
    }
    case EVFILT_MACHPORT: {
      MutexLock lock(g_ipc_lock);
      Entry* entry =
          Space::Get().Find(static_cast<mach_port_name_t>(change.ident));
      if (!entry || change.ident > UINT32_MAX ||
          !(entry->receive || entry->set))
        return EINVAL;
      knote->watch = std::make_unique<MachWatch>(wake_);
      if (entry->receive) {
        knote->port = entry->port;
        knote->port->observers.push_back(knote->watch.get());
      } else {
        knote->set = entry->set;
        knote->set->observers.push_back(knote->watch.get());
      }
      return 0;
    }
    case EVFILT_PROC: {
      if (change.fflags != NOTE_EXIT)
        return EINVAL;
      int pidfd = static_cast<int>(
          syscall(SYS_pidfd_open, static_cast<pid_t>(change.ident), 0));
      if (pidfd < 0)
        return errno;
      epoll_event ev = {};
      ev.events = EPOLLIN;
      ev.data.u64 = EpollData(kTagProc, pidfd);
      if (epoll_ctl(epfd_, EPOLL_CTL_ADD, pidfd, &ev) != 0) {
        int err = errno;
        RawClose(pidfd);
        return err;
      }
      knote->pidfd = pidfd;
      return 0;
    }
    default:
      return EINVAL;
  }
}

int Kqueue::Apply(const kevent64_s& change) {
  const Key key{change.ident, change.filter};
  auto it = knotes_.find(key);
  if (change.flags & EV_DELETE) {
    if (it == knotes_.end())
      return ENOENT;
    Remove(key);
    return 0;
  }
  Knote* knote;
  const bool fresh_knote = it == knotes_.end();
  if (!fresh_knote) {
    knote = it->second.get();
  } else {
    if (!(change.flags & EV_ADD))
      return ENOENT;
    // The spare, when there is one: a one-shot registration armed again
    // after each event costs no allocation.
    KnoteMap::iterator slot;
    if (!spare_.empty()) {
      spare_.key() = key;
      slot = knotes_.insert(std::move(spare_)).position;
    } else {
      slot = knotes_.emplace(key, std::make_unique<Knote>()).first;
    }
    knote = slot->second.get();
    if (int err = Add(change, knote); err != 0) {
      Unwatch(knote);
      *knote = Knote();
      spare_ = knotes_.extract(slot);
      return err;
    }
    if (IsDescriptorFilter(change.filter))
      NoteWatched(static_cast<int>(change.ident));
    else if (change.filter == EVFILT_MACHPORT)
      mach_knotes_.push_back(knote);
    else if (change.filter == EVFILT_PROC)
      ++proc_count_;
  }
  if (change.flags & EV_ADD) {
    knote->kev = change;
    knote->kev.flags &= EV_ADD | EV_ONESHOT;
  }
  if (change.flags & EV_DISABLE)
    knote->enabled = false;
  else if (change.flags & (EV_ENABLE | EV_ADD))
    knote->enabled = true;
  if (change.filter == EVFILT_MACHPORT)
    mach_quiet_ = false;
  if (IsDescriptorFilter(change.filter)) {
    const int err = UpdateInterest(static_cast<int>(change.ident));
    if (err != 0 && fresh_knote)
      Remove(key);
    return err;
  }
  return 0;
}

void Kqueue::Remove(const Key& key) {
  KnoteMap::node_type node = knotes_.extract(key);
  Knote* const knote = node.mapped().get();
  Unwatch(knote);
  if (knote->always_ready)
    --always_ready_count_;
  if (IsDescriptorFilter(key.second)) {
    // While the descriptor is open, so that epoll drops it too.
    UpdateInterest(static_cast<int>(key.first));
    NoteUnwatched(static_cast<int>(key.first));
  } else if (key.second == EVFILT_MACHPORT) {
    mach_knotes_.erase(
        std::find(mach_knotes_.begin(), mach_knotes_.end(), knote));
  } else if (key.second == EVFILT_PROC) {
    --proc_count_;
  }
  *knote = Knote();
  spare_ = std::move(node);
}

bool Kqueue::WatchesOnlyPorts() {
  if (always_ready_count_ != 0 || proc_count_ != 0)
    return false;
  return armed_count_ == 0;
}

void Kqueue::Report(Output& out, Knote* knote, kevent64_s event) {
  knote->reported_stamp = out.stamp;
  out.events[out.count++] = event;
  if (knote->kev.flags & EV_ONESHOT)
    Remove({knote->kev.ident, knote->kev.filter});
}

void Kqueue::CollectMach(Output& out) {
  if (mach_knotes_.empty())
    return;
  // Nothing was ready at the last look and no watched port has changed
  // since: the port lock, which every port operation of the process takes,
  // need not be taken again.
  const uint32_t changes = wake_->changes();
  if (mach_quiet_ && changes == mach_quiet_changes_)
    return;
  ready_ports_.clear();
  {
    MutexLock lock(g_ipc_lock);
    for (Knote* knote : mach_knotes_) {
      if (!knote->enabled || knote->reported_stamp == out.stamp)
        continue;
      Port* holder = nullptr;
      if (knote->port && knote->port->alive && !knote->port->queue.empty()) {
        holder = knote->port.get();
      } else if (knote->set) {
        for (auto& member : knote->set->members) {
          if (!member->queue.empty()) {
            holder = member.get();
            break;
          }
        }
      }
      if (holder)
        ready_ports_.push_back({knote, holder->receive_name});
    }
  }
  mach_quiet_ = ready_ports_.empty();
  mach_quiet_changes_ = changes;
  for (const ReadyPort& r : ready_ports_) {
    if (out.full())
      return;
    kevent64_s event = r.knote->kev;
    event.data = r.holder;
    if (r.knote->kev.fflags & MACH_RCV_MSG) {
      // Receive the message into the registered buffer, as the kernel does
      // for such registrations; the result goes into fflags.
      auto* buffer = reinterpret_cast<mach_msg_header_t*>(r.knote->kev.ext[0]);
      auto size = static_cast<mach_msg_size_t>(r.knote->kev.ext[1]);
      mach_msg_return_t mr =
          mach_msg(buffer,
                   static_cast<mach_msg_option_t>(r.knote->kev.fflags) |
                       MACH_RCV_TIMEOUT,
                   0, size, static_cast<mach_port_name_t>(r.knote->kev.ident),
                   0, MACH_PORT_NULL);
      if (mr == MACH_RCV_TIMED_OUT)
        continue;  // Someone else took it meanwhile.
      event.fflags = static_cast<uint32_t>(mr);
      if (size >= sizeof(mach_msg_header_t))
        event.ext[1] = buffer->msgh_size;
    }
    Report(out, r.knote, event);
  }
}

void Kqueue::CollectAlwaysReady(Output& out) {
  if (always_ready_count_ == 0)
    return;
  ready_knotes_.clear();
  for (auto& [key, knote] : knotes_) {
    if (knote->always_ready && knote->enabled &&
        knote->reported_stamp != out.stamp)
      ready_knotes_.push_back(knote.get());
  }
  for (Knote* knote : ready_knotes_) {
    if (out.full())
      return;
    Report(out, knote, knote->kev);
  }
}

void Kqueue::CollectEpoll(Output& out,
                          const epoll_event* ready,
                          int n,
                          bool* woken) {
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = ready[i].data.u64 >> kTagShift;
    const int fd = static_cast<int>(ready[i].data.u64 & 0xffffffffu);
    const uint32_t what = ready[i].events;
    if (tag == kTagWake) {
      wake_->Drain();
      *woken = true;
      continue;
    }
    if (tag == kTagProc) {
      for (auto& [key, knote] : knotes_) {
        if (knote->pidfd != fd || !knote->enabled || out.full())
          continue;
        kevent64_s event = knote->kev;
        event.fflags = NOTE_EXIT;
        event.flags |= EV_EOF | EV_ONESHOT;
        knote->kev.flags |= EV_ONESHOT;  // A process exits once.
        Report(out, knote.get(), event);
        break;
      }
      continue;
    }
    // EPOLLONESHOT: epoll has disarmed the registration.
    bool disarmed = false;
    if (auto it = interest_.find(fd); it != interest_.end() &&
                                      (it->second.events & EPOLLONESHOT) &&
                                      it->second.armed) {
      it->second.armed = false;
      --armed_count_;
      disarmed = true;
    }
    const bool eof = what & (EPOLLHUP | EPOLLRDHUP | EPOLLERR);
    bool wanted = false;
    for (int16_t filter : {int16_t{EVFILT_READ}, int16_t{EVFILT_WRITE}}) {
      uint32_t mask = filter == EVFILT_READ
                          ? (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR)
                          : (EPOLLOUT | EPOLLHUP | EPOLLERR);
      if (!(what & mask))
        continue;
      Knote* knote = FindKnote(static_cast<uint64_t>(fd), filter);
      if (!knote || !knote->enabled)
        continue;
      wanted = true;
      if (out.full() || knote->reported_stamp == out.stamp)
        continue;
      kevent64_s event = knote->kev;
      if (eof)
        event.flags |= EV_EOF;
      if (filter == EVFILT_READ) {
        int available = 0;
        if (ioctl(fd, FIONREAD, &available) == 0)
          event.data = available;
      }
      Report(out, knote, event);
    }
    // A registration wider than its knotes is narrowed, so that the wait
    // does not keep waking for it; a disarmed one is armed again for the
    // knotes left (one not reported for want of room, say).
    if (!wanted || disarmed)
      UpdateInterest(fd);
  }
}

int Kqueue::Kevent(const kevent64_s* changes,
                   int nchanges,
                   kevent64_s* events,
                   int nevents,
                   unsigned int flags,
                   const timespec* timeout) {
  if (nchanges < 0 || nevents < 0) {
    errno = EINVAL;
    return -1;
  }
  MutexLock lock(mutex_);
  Output out{events, nevents, next_stamp_++};
  for (int i = 0; i < nchanges; ++i) {
    int err = Apply(changes[i]);
    if (err == 0)
      continue;
    if (out.full()) {
      errno = err;
      return -1;
    }
    kevent64_s error = changes[i];
    error.flags = EV_ERROR;
    error.data = err;
    out.events[out.count++] = error;
  }
  if (out.count > 0 || nevents == 0)
    return out.count;

  const bool immediate = (flags & KEVENT_FLAG_IMMEDIATE) ||
                         (timeout && timeout->tv_sec <= 0 &&
                          (timeout->tv_sec < 0 || timeout->tv_nsec <= 0));
  std::optional<Clock::time_point> deadline;
  if (timeout && !immediate) {
    deadline = Clock::now() + std::chrono::seconds(timeout->tv_sec) +
               std::chrono::nanoseconds(timeout->tv_nsec);
  }
  EpollBuffer ready(static_cast<size_t>(nevents) + 1);
  for (;;) {
    const uint32_t seen = wake_->changes();
    CollectMach(out);
    CollectAlwaysReady(out);
    int wait_ms = -1;
    if (out.count > 0 || immediate) {
      wait_ms = 0;
    } else if (deadline) {
      auto left = *deadline - Clock::now();
      wait_ms =
          left <= Clock::duration::zero()
              ? 0
              : static_cast<int>(std::min<int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(left).count(),
                    INT32_MAX));
    }
    const bool ports_only = WatchesOnlyPorts();
    // Epoll has nothing to add to what the ports told.
    if (ports_only && wait_ms == 0)
      return out.count;
    // A wait that only ports can end first watches for their change.
    const bool spin = ports_only;
    mutex_.Unlock();
    const Clock::time_point spin_start =
        spin ? Clock::now() : Clock::time_point();
    const Clock::duration spin_budget =
        spin ? wake_->spin_budget().Get() : Clock::duration::zero();
    if (spin) {
      Clock::time_point until = spin_start + spin_budget;
      if (deadline)
        until = std::min(until, *deadline);
      if (SpinUntil([&] { return wake_->changes() != seen; }, spin_start,
                    until)) {
        wake_->spin_budget().Spun();
        mutex_.Lock();
        continue;
      }
    }
    if (wake_->BeginSleep(seen))
      wait_ms = 0;
    int n = epoll_wait(epfd_, ready.data(), ready.size(), wait_ms);
    int wait_errno = errno;
    wake_->EndSleep();
    if (spin)
      wake_->spin_budget().Slept(Clock::now() - spin_start, spin_budget);
    mutex_.Lock();
    if (n < 0) {
      if (out.count > 0)
        return out.count;
      errno = wait_errno;
      return -1;
    }
    bool woken = false;
    CollectEpoll(out, ready.data(), n, &woken);
    if (woken)
      CollectMach(out);
    if (out.count > 0 || immediate || (deadline && Clock::now() >= *deadline))
      return out.count;
  }
}

Mutex g_registry_lock;

void Mark(int fd, bool is_kqueue) {
  if (fd < 0 || fd >= kMarkedFds)
    return;
  const uint64_t bit = uint64_t{1} << (fd % 64);
  if (is_kqueue)
    g_kqueue_marks[fd / 64].fetch_or(bit, std::memory_order_release);
  else
    g_kqueue_marks[fd / 64].fetch_and(~bit, std::memory_order_release);
}

std::map<int, std::shared_ptr<Kqueue>>& Registry()
    COMPAT_REQUIRES(g_registry_lock) {
  static auto* registry = new std::map<int, std::shared_ptr<Kqueue>>();
  return *registry;
}

std::shared_ptr<Kqueue> Lookup(int fd) {
  MutexLock lock(g_registry_lock);
  auto it = Registry().find(fd);
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace

constinit std::atomic<uint64_t> g_kqueue_marks[kMarkedFds / 64] = {};
constinit std::atomic<uint64_t> g_watched_marks[kMarkedFds / 64] = {};

void ForgetWatches(int fd) {
  if (!IsWatched(fd))
    return;
  // Each queue is asked under its own lock only: a queue's lock is taken
  // before the watch lock, never after the registry's.
  std::vector<std::shared_ptr<Kqueue>> queues;
  {
    MutexLock lock(g_registry_lock);
    for (auto& [kq, queue] : Registry())
      queues.push_back(queue);
  }
  for (const std::shared_ptr<Kqueue>& queue : queues)
    queue->Forget(fd);
}

void ForgetKqueue(int fd) {
  if (!MayBeKqueue(fd))
    return;
  std::shared_ptr<Kqueue> gone;
  MutexLock lock(g_registry_lock);
  auto it = Registry().find(fd);
  if (it == Registry().end())
    return;
  gone = std::move(it->second);
  Registry().erase(it);
  Mark(fd, false);
}

}  // namespace compat::internal

extern "C" {

int kqueue(void) {
  using namespace compat::internal;
  int epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0)
    return -1;
  int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.u64 = EpollData(kTagWake, wake_fd);
  if (wake_fd < 0 || epoll_ctl(epfd, EPOLL_CTL_ADD, wake_fd, &ev) != 0) {
    int err = errno;
    if (wake_fd >= 0)
      RawClose(wake_fd);
    RawClose(epfd);
    errno = err;
    return -1;
  }
  std::shared_ptr<Kqueue> stale;
  MutexLock lock(g_registry_lock);
  // A kqueue closed without close$NOCANCEL left its record under the number
  // the new one got.
  stale = std::move(Registry()[epfd]);
  Registry()[epfd] = std::make_shared<Kqueue>(epfd, wake_fd);
  Mark(epfd, true);
  return epfd;
}

int kevent64(int kq,
             const struct kevent64_s* changelist,
             int nchanges,
             struct kevent64_s* eventlist,
             int nevents,
             unsigned int flags,
             const struct timespec* timeout) {
  std::shared_ptr<compat::internal::Kqueue> queue =
      compat::internal::Lookup(kq);
  if (!queue) {
    errno = EBADF;
    return -1;
  }
  return queue->Kevent(changelist, nchanges, eventlist, nevents, flags,
                       timeout);
}

int kevent(int kq,
           const struct kevent* changelist,
           int nchanges,
           struct kevent* eventlist,
           int nevents,
           const struct timespec* timeout) {
  if (nchanges < 0 || nevents < 0) {
    errno = EINVAL;
    return -1;
  }
  std::vector<kevent64_s> changes(static_cast<size_t>(nchanges));
  for (int i = 0; i < nchanges; ++i) {
    const struct kevent& c = changelist[i];
    changes[i] = {c.ident,  c.filter, c.flags,
                  c.fflags, c.data,   reinterpret_cast<uint64_t>(c.udata),
                  {0, 0}};
  }
  std::vector<kevent64_s> events(static_cast<size_t>(nevents));
  int n = kevent64(kq, changes.data(), nchanges, events.data(), nevents, 0,
                   timeout);
  for (int i = 0; i < n; ++i) {
    const kevent64_s& e = events[i];
    eventlist[i] = {static_cast<uintptr_t>(e.ident),
                    e.filter,
                    e.flags,
                    e.fflags,
                    static_cast<intptr_t>(e.data),
                    reinterpret_cast<void*>(e.udata)};
  }
  return n;
}

}  // extern "C"
