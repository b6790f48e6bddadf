// Core Foundation run loops. Each thread's run loop keeps its modes (each a
// set of version-0 sources, observers and timers), the names of its common
// modes with the items added to all of them, and the stack of its nested
// runs. A run waits in a kqueue of its own on a wake-up port, with the next
// valid timer's date as the time-out. Callouts are made without the run
// loop's lock, on the items collected under it, each retained meanwhile.

#include <CoreFoundation/CFRunLoop.h>

#include <errno.h>
#include <mach/mach.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/event.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "internal/cf_object.h"
#include "internal/eintr.h"
#include "internal/foundation_classes.h"
#include "internal/mutex.h"

extern "C" int close$NOCANCEL(int fd);

using compat::internal::MutexLock;
using compat::internal::ObjectHeader;

namespace compat::internal {
namespace {

// The validity of a timer, in the type's flag byte after the class pointer
// (where the platform keeps it too).
constexpr uint8_t kTimerValid = 8;

[[noreturn, gnu::cold]] void Fail(const char* message) {
  fprintf(stderr, "CoreFoundation: %s\n", message);
  abort();
}

std::string ModeName(CFStringRef mode) {
  if (!mode)
    Fail("a run-loop mode that is null");
  const CFIndex length = CFStringGetLength(mode);
  CFIndex size = 0;
  CFStringGetBytes(mode, CFRangeMake(0, length), kCFStringEncodingUTF8, 0,
                   false, nullptr, 0, &size);
  std::string name(static_cast<size_t>(size), '\0');
  CFStringGetBytes(mode, CFRangeMake(0, length), kCFStringEncodingUTF8, 0,
                   false, reinterpret_cast<UInt8*>(name.data()), size, nullptr);
  return name;
}

CFStringRef KeptString(const char* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

const char kDefaultModeName[] = "kCFRunLoopDefaultMode";
const char kCommonModesName[] = "kCFRunLoopCommonModes";

// Orders items of one kind: by their order value, then by age.
template <typename Item>
bool ServedBefore(const Item* a, const Item* b) {
  if (a->order != b->order)
    return a->order < b->order;
  return a->serial < b->serial;
}

std::atomic<uint64_t> g_next_serial{1};

}  // namespace
}  // namespace compat::internal

struct __CFRunLoopSource : ObjectHeader {
  __CFRunLoopSource(CFTypeID type_id,
                    CFIndex order,
                    const CFRunLoopSourceContext& context)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     static_cast<uint16_t>(type_id),
                     false),
        order(order),
        context(context) {
    if (context.retain && context.info)
      this->context.info = const_cast<void*>(context.retain(context.info));
  }
  ~__CFRunLoopSource() {
    if (context.release && context.info)
      context.release(context.info);
  }

  const CFIndex order;
  const uint64_t serial = compat::internal::g_next_serial.fetch_add(1);
  CFRunLoopSourceContext context;
  // Set by any thread; taken by the run that performs the source.
  std::atomic<bool> signalled{false};
};

struct __CFRunLoopObserver : ObjectHeader {
  __CFRunLoopObserver(CFTypeID type_id,
                      CFOptionFlags activities,
                      bool repeats,
                      CFIndex order,
                      CFRunLoopObserverCallBack callout,
                      const CFRunLoopObserverContext* context)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     static_cast<uint16_t>(type_id),
                     false),
        activities(activities),
        repeats(repeats),
        order(order),
        callout(callout) {
    if (context) {
      this->context = *context;
      if (context->retain && context->info)
        this->context.info = const_cast<void*>(context->retain(context->info));
    }
  }
  ~__CFRunLoopObserver() {
    if (context.release && context.info)
      context.release(context.info);
  }

  const CFOptionFlags activities;
  const bool repeats;
  const CFIndex order;
  const uint64_t serial = compat::internal::g_next_serial.fetch_add(1);
  const CFRunLoopObserverCallBack callout;
  CFRunLoopObserverContext context = {};
  // A one-time observer is spent after its first callout.
  std::atomic<bool> valid{true};
};

struct __CFRunLoopTimer : ObjectHeader {
  __CFRunLoopTimer(CFTypeID type_id,
                   CFAbsoluteTime fire_date,
                   CFTimeInterval interval,
                   CFIndex order,
                   CFRunLoopTimerCallBack callout,
                   const CFRunLoopTimerContext* context)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     static_cast<uint16_t>(type_id),
                     false),
        fire_date(fire_date),
        interval(interval > 0 ? interval : 0),
        order(order),
        callout(callout) {
    type_flags = compat::internal::kTimerValid;
    if (context) {
      this->context = *context;
      if (context->retain && context->info)
        this->context.info = const_cast<void*>(context->retain(context->info));
    }
  }
  ~__CFRunLoopTimer() {
    if (context.release && context.info)
      context.release(context.info);
  }

  // The flag byte is the platform's, written by its owners as a plain
  // byte; read and changed here as one.
  bool valid() const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(type_flags))
               .load(std::memory_order_relaxed) &
           compat::internal::kTimerValid;
  }

  std::atomic<CFAbsoluteTime> fire_date;
  const CFTimeInterval interval;
  std::atomic<CFTimeInterval> tolerance{0};
  const CFIndex order;
  const uint64_t serial = compat::internal::g_next_serial.fetch_add(1);
  const CFRunLoopTimerCallBack callout;
  CFRunLoopTimerContext context = {};
  // The run loop the timer is in (a timer is in one at a time), woken when
  // its date moves from another thread; changed under that run loop's
  // lock.
  std::atomic<__CFRunLoop*> run_loop{nullptr};
};

namespace compat::internal {
namespace {

// One mode's items, each retained once for its membership.
struct Mode {
  std::vector<__CFRunLoopSource*> sources;
  std::vector<__CFRunLoopObserver*> observers;
  std::vector<__CFRunLoopTimer*> timers;

  bool Empty() const { return sources.empty() && timers.empty(); }
};

template <typename Item>
bool Insert(std::vector<Item*>& items, Item* item) {
  if (std::find(items.begin(), items.end(), item) != items.end())
    return false;
  CFRetain(item);
  items.insert(
      std::upper_bound(items.begin(), items.end(), item, ServedBefore<Item>),
      item);
  return true;
}

// Returns the item to release once the lock is gone, or null.
template <typename Item>
Item* Erase(std::vector<Item*>& items, Item* item) {
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end())
    return nullptr;
  items.erase(it);
  return item;
}

// One CFRunLoopRunInMode in progress.
struct Run {
  std::string mode;
  bool stopped = false;
};

}  // namespace
}  // namespace compat::internal

struct __CFRunLoop : ObjectHeader {
  explicit __CFRunLoop(CFTypeID type_id);
  ~__CFRunLoop();

  void WakeUp();
  // Waits until a wake-up or `deadline`; infinity waits without limit,
  // minus infinity only takes a wake-up already sent.
  void Wait(CFAbsoluteTime deadline);

  // The thread whose run loop this is.
  const pthread_t thread = pthread_self();

  compat::internal::Mutex mutex;
  std::map<std::string, compat::internal::Mode> modes COMPAT_GUARDED_BY(mutex);
  std::set<std::string> common_modes COMPAT_GUARDED_BY(mutex);
  // The items added to kCFRunLoopCommonModes.
  compat::internal::Mode common_items COMPAT_GUARDED_BY(mutex);
  // Innermost last.
  std::vector<compat::internal::Run*> runs COMPAT_GUARDED_BY(mutex);

  // The wait: a kqueue on the wake-up port, which receives the wake-up
  // message itself. A queue of one coalesces wake-ups.
  int kqueue_fd = -1;
  mach_port_t wakeup_port = MACH_PORT_NULL;
  struct {
    mach_msg_header_t header;
    mach_msg_trailer_t trailer;
  } wakeup_buffer = {};
};

namespace compat::internal {
namespace {

void DestroyRunLoopObject(ObjectHeader* object);

constinit const CFTypeInfo kRunLoopTypeInfo = {
    "CFRunLoop", &g_cf_type_class.cls, DestroyRunLoopObject};
constinit const CFTypeInfo kRunLoopSourceTypeInfo = {
    "CFRunLoopSource", &g_cf_type_class.cls, DestroyAs<__CFRunLoopSource>};
constinit const CFTypeInfo kRunLoopObserverTypeInfo = {
    "CFRunLoopObserver", &g_cf_type_class.cls, DestroyAs<__CFRunLoopObserver>};
constinit const CFTypeInfo kRunLoopTimerTypeInfo = {
    "CFRunLoopTimer", &g_cf_type_class.cls, DestroyAs<__CFRunLoopTimer>};

struct RunLoopTypes {
  CFTypeID run_loop = RegisterCFType(&kRunLoopTypeInfo);
  CFTypeID source = RegisterCFType(&kRunLoopSourceTypeInfo);
  CFTypeID observer = RegisterCFType(&kRunLoopObserverTypeInfo);
  CFTypeID timer = RegisterCFType(&kRunLoopTimerTypeInfo);
};

const RunLoopTypes& Types() {
  static const RunLoopTypes* types = [] {
    EnsureRuntimeLoaded();
    auto* types = new RunLoopTypes();
    if (!types->run_loop || !types->source || !types->observer || !types->timer)
      Fail("no Core Foundation type identifier left for the run loops");
    return types;
  }();
  return *types;
}

void DestroyRunLoopObject(ObjectHeader* object) {
  delete static_cast<__CFRunLoop*>(object);
}

// The calling thread's run loop; released when the thread ends.
struct ThreadRunLoop {
  ~ThreadRunLoop() {
    if (run_loop)
      CFRelease(run_loop);
  }
  __CFRunLoop* run_loop = nullptr;
};
thread_local ThreadRunLoop t_run_loop;

__CFRunLoop* AsRunLoop(CFRunLoopRef rl) {
  if (!rl)
    Fail("a run loop that is null");
  return rl;
}

// The mode named `name`, made when missing, with the common items when it
// is a common mode.
Mode& ModeLocked(__CFRunLoop* rl, const std::string& name)
    COMPAT_REQUIRES(rl->mutex) {
  auto [it, made] = rl->modes.try_emplace(name);
  if (made && rl->common_modes.count(name)) {
    for (auto* source : rl->common_items.sources)
      Insert(it->second.sources, source);
    for (auto* observer : rl->common_items.observers)
      Insert(it->second.observers, observer);
    for (auto* timer : rl->common_items.timers)
      Insert(it->second.timers, timer);
  }
  return it->second;
}

// Adds `item` to `mode`, or to the common items and every common mode.
template <typename Item>
void AddItem(__CFRunLoop* rl,
             Item* item,
             CFRunLoopMode mode,
             std::vector<Item*> Mode::*items) {
  const std::string name = ModeName(mode);
  MutexLock lock(rl->mutex);
  if (name == kCommonModesName) {
    if (!Insert(rl->common_items.*items, item))
      return;
    for (const std::string& common : rl->common_modes)
      Insert(ModeLocked(rl, common).*items, item);
    return;
  }
  Insert(ModeLocked(rl, name).*items, item);
}

template <typename Item>
void RemoveItem(__CFRunLoop* rl,
                Item* item,
                CFRunLoopMode mode,
                std::vector<Item*> Mode::*items) {
  const std::string name = ModeName(mode);
  std::vector<Item*> released;
  {
    MutexLock lock(rl->mutex);
    if (name == kCommonModesName) {
      Item* removed = Erase(rl->common_items.*items, item);
      if (!removed)
        return;
      released.push_back(removed);
      for (const std::string& common : rl->common_modes) {
        auto it = rl->modes.find(common);
        if (it == rl->modes.end())
          continue;
        if (Item* gone = Erase(it->second.*items, item))
          released.push_back(gone);
      }
    } else {
      auto it = rl->modes.find(name);
      if (it == rl->modes.end())
        return;
      if (Item* gone = Erase(it->second.*items, item))
        released.push_back(gone);
    }
  }
  // Outside the lock: the last release may call the item's own release.
  for (Item* gone : released)
    CFRelease(gone);
}

template <typename Item>
void ReleaseAll(const std::vector<Item*>& items) {
  for (Item* item : items)
    CFRelease(item);
}

// Tells the observers of `mode` that want `activity`.
void Notify(__CFRunLoop* rl,
            const std::string& mode,
            CFRunLoopActivity activity) {
  std::vector<__CFRunLoopObserver*> observers;
  {
    MutexLock lock(rl->mutex);
    auto it = rl->modes.find(mode);
    if (it == rl->modes.end())
      return;
    for (auto* observer : it->second.observers) {
      if ((observer->activities & activity) &&
          observer->valid.load(std::memory_order_relaxed)) {
        CFRetain(observer);
        observers.push_back(observer);
      }
    }
  }
  for (auto* observer : observers) {
    if (observer->valid.load(std::memory_order_relaxed)) {
      if (!observer->repeats)
        observer->valid.store(false, std::memory_order_relaxed);
      observer->callout(observer, activity, observer->context.info);
    }
    CFRelease(observer);
  }
}

// Performs the signalled sources of `mode` in their order; with
// `stop_after_handle`, the first one only. True when one was performed.
bool DoSources(__CFRunLoop* rl,
               const std::string& mode,
               bool stop_after_handle) {
  std::vector<__CFRunLoopSource*> sources;
  {
    MutexLock lock(rl->mutex);
    auto it = rl->modes.find(mode);
    if (it == rl->modes.end())
      return false;
    for (auto* source : it->second.sources) {
      if (source->signalled.load(std::memory_order_acquire)) {
        CFRetain(source);
        sources.push_back(source);
      }
    }
  }
  bool handled = false;
  for (auto* source : sources) {
    if (!(handled && stop_after_handle) &&
        source->signalled.exchange(false, std::memory_order_acq_rel)) {
      if (source->context.perform)
        source->context.perform(source->context.info);
      handled = true;
    }
    CFRelease(source);
  }
  return handled;
}

// The earliest date a valid timer of `mode` is due; infinity for none.
CFAbsoluteTime NextTimerDate(__CFRunLoop* rl, const std::string& mode) {
  MutexLock lock(rl->mutex);
  auto it = rl->modes.find(mode);
  CFAbsoluteTime next = INFINITY;
  if (it == rl->modes.end())
    return next;
  for (auto* timer : it->second.timers) {
    if (timer->valid())
      next = std::min(next, timer->fire_date.load(std::memory_order_relaxed));
  }
  return next;
}

// Fires the valid timers of `mode` that are due, earliest first.
void DoTimers(__CFRunLoop* rl, const std::string& mode) {
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  std::vector<__CFRunLoopTimer*> due;
  {
    MutexLock lock(rl->mutex);
    auto it = rl->modes.find(mode);
    if (it == rl->modes.end())
      return;
    for (auto* timer : it->second.timers) {
      if (timer->valid() &&
          timer->fire_date.load(std::memory_order_relaxed) <= now) {
        CFRetain(timer);
        due.push_back(timer);
      }
    }
  }
  std::stable_sort(due.begin(), due.end(), [](auto* a, auto* b) {
    return a->fire_date.load(std::memory_order_relaxed) <
           b->fire_date.load(std::memory_order_relaxed);
  });
  for (auto* timer : due) {
    const CFAbsoluteTime date =
        timer->fire_date.load(std::memory_order_relaxed);
    if (timer->valid() && date <= now) {
      if (timer->callout)
        timer->callout(timer, timer->context.info);
      if (timer->interval == 0) {
        CFRunLoopTimerInvalidate(timer);
      } else if (timer->fire_date.load(std::memory_order_relaxed) == date) {
        // Not moved by the callout: the next date after now, on the
        // timer's own grid.
        CFAbsoluteTime next = date + timer->interval;
        if (next <= now && isfinite(next)) {
          next += ceil((now - next) / timer->interval + 1e-9) * timer->interval;
        }
        timer->fire_date.store(next, std::memory_order_relaxed);
      }
    }
    CFRelease(timer);
  }
}

}  // namespace
}  // namespace compat::internal

__CFRunLoop::__CFRunLoop(CFTypeID type_id)
    : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                   static_cast<uint16_t>(type_id),
                   false) {
  common_modes.insert(compat::internal::kDefaultModeName);
  mach_port_options_t options = {};
  options.flags = MPO_INSERT_SEND_RIGHT | MPO_QLIMIT;
  options.mpl.mpl_qlimit = 1;
  if (mach_port_construct(mach_task_self(), &options, 0, &wakeup_port) !=
      KERN_SUCCESS)
    compat::internal::Fail("no wake-up port for a run loop");
  kqueue_fd = kqueue();
  if (kqueue_fd < 0)
    compat::internal::Fail("no kqueue for a run loop");
  kevent64_s change;
  EV_SET64(&change, wakeup_port, EVFILT_MACHPORT, EV_ADD, MACH_RCV_MSG, 0, 0,
           reinterpret_cast<uint64_t>(&wakeup_buffer), sizeof(wakeup_buffer));
  if (kevent64(kqueue_fd, &change, 1, nullptr, 0, 0, nullptr) != 0)
    compat::internal::Fail("the run loop's kqueue refused its wake-up port");
}

__CFRunLoop::~__CFRunLoop() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  using compat::internal::ReleaseAll;
  for (auto& [name, mode] : modes) {
    for (auto* timer : mode.timers)
      timer->run_loop.store(nullptr, std::memory_order_relaxed);
    ReleaseAll(mode.sources);
    ReleaseAll(mode.observers);
    ReleaseAll(mode.timers);
  }
  for (auto* timer : common_items.timers)
    timer->run_loop.store(nullptr, std::memory_order_relaxed);
  ReleaseAll(common_items.sources);
  ReleaseAll(common_items.observers);
  ReleaseAll(common_items.timers);
  close$NOCANCEL(kqueue_fd);
  // The receive right and the send right under the same name.
  mach_port_mod_refs(mach_task_self(), wakeup_port, MACH_PORT_RIGHT_RECEIVE,
                     -1);
  mach_port_deallocate(mach_task_self(), wakeup_port);
}

void __CFRunLoop::WakeUp() {
  mach_msg_header_t message = {};
  message.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  message.msgh_size = sizeof(message);
  message.msgh_remote_port = wakeup_port;
  // A full queue already holds a wake-up.
  mach_msg(&message, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(message), 0,
           MACH_PORT_NULL, 0, MACH_PORT_NULL);
}

void __CFRunLoop::Wait(CFAbsoluteTime deadline) {
  timespec timeout = {0, 0};
  timespec* timeout_ptr = nullptr;
  if (deadline == -INFINITY) {
    timeout_ptr = &timeout;
  } else if (isfinite(deadline)) {
    const double seconds = std::max(0.0, deadline - CFAbsoluteTimeGetCurrent());
    // Rounded up, so that a timer is never found early.
    const double whole = floor(seconds);
    timeout.tv_sec = static_cast<time_t>(std::min(whole, 1e9));
    timeout.tv_nsec =
        static_cast<long>(std::min(999999999.0, ceil((seconds - whole) * 1e9)));
    timeout_ptr = &timeout;
  }
  kevent64_s event;
  // Woken, timed out or failed: the run loop looks at its sources either way.
  (void)compat::internal::RetryOnEintr([&] {
    return kevent64(kqueue_fd, nullptr, 0, &event, 1, 0, timeout_ptr);
  });
}

extern "C" {

CFRunLoopMode compat_CFRunLoopDefaultMode(void) {
  static const CFStringRef mode =
      compat::internal::KeptString(compat::internal::kDefaultModeName);
  return mode;
}

CFRunLoopMode compat_CFRunLoopCommonModes(void) {
  static const CFStringRef mode =
      compat::internal::KeptString(compat::internal::kCommonModesName);
  return mode;
}

CFRunLoopRef CFRunLoopGetCurrent(void) {
  compat::internal::ThreadRunLoop& holder = compat::internal::t_run_loop;
  if (!holder.run_loop)
    holder.run_loop = new __CFRunLoop(compat::internal::Types().run_loop);
  return holder.run_loop;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode,
                                      CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
  using namespace compat::internal;
  __CFRunLoop* rl = CFRunLoopGetCurrent();
  const std::string name = ModeName(mode);
  if (name == kCommonModesName)
    Fail("a run loop cannot run in kCFRunLoopCommonModes");
  Run run;
  run.mode = name;
  {
    MutexLock lock(rl->mutex);
    if (ModeLocked(rl, name).Empty())
      return kCFRunLoopRunFinished;
    rl->runs.push_back(&run);
  }
  const CFAbsoluteTime deadline =
      seconds >= 1e300 ? INFINITY : CFAbsoluteTimeGetCurrent() + seconds;

  Notify(rl, name, kCFRunLoopEntry);
  CFRunLoopRunResult result = 0;
  while (result == 0) {
    Notify(rl, name, kCFRunLoopBeforeTimers);
    Notify(rl, name, kCFRunLoopBeforeSources);
    const bool handled = DoSources(rl, name, returnAfterSourceHandled);
    const bool poll = handled || CFAbsoluteTimeGetCurrent() >= deadline;
    if (!poll)
      Notify(rl, name, kCFRunLoopBeforeWaiting);
    {
      bool stopped;
      {
        MutexLock lock(rl->mutex);
        stopped = run.stopped;
      }
      // A stop, or a source signalled from another thread, comes with a
      // wake-up; what this thread did itself is looked at below. A run
      // that does not sleep still takes a wake-up already sent, as the
      // platform's does, so that the next sleep is not cut short by it.
      if (poll || stopped)
        rl->Wait(-INFINITY);
      else
        rl->Wait(std::min(deadline, NextTimerDate(rl, name)));
    }
    if (!poll)
      Notify(rl, name, kCFRunLoopAfterWaiting);
    DoTimers(rl, name);

    MutexLock lock(rl->mutex);
    if (handled && returnAfterSourceHandled)
      result = kCFRunLoopRunHandledSource;
    else if (CFAbsoluteTimeGetCurrent() >= deadline)
      result = kCFRunLoopRunTimedOut;
    else if (run.stopped)
      result = kCFRunLoopRunStopped;
    else if (ModeLocked(rl, name).Empty())
      result = kCFRunLoopRunFinished;
  }
  // Ended before its exit is told: a stop made by an exit observer is one
  // of the enclosing run (a loop whose inner run just ended is how a quit
  // deferred during it takes effect).
  {
    MutexLock lock(rl->mutex);
    rl->runs.pop_back();
  }
  Notify(rl, name, kCFRunLoopExit);
  return result;
}

void CFRunLoopStop(CFRunLoopRef rl) {
  __CFRunLoop* run_loop = compat::internal::AsRunLoop(rl);
  {
    MutexLock lock(run_loop->mutex);
    if (!run_loop->runs.empty())
      run_loop->runs.back()->stopped = true;
  }
  run_loop->WakeUp();
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
  compat::internal::AsRunLoop(rl)->WakeUp();
}

void CFRunLoopAddCommonMode(CFRunLoopRef rl, CFRunLoopMode mode) {
  using namespace compat::internal;
  __CFRunLoop* run_loop = AsRunLoop(rl);
  const std::string name = ModeName(mode);
  MutexLock lock(run_loop->mutex);
  if (!run_loop->common_modes.insert(name).second)
    return;
  Mode& joined = ModeLocked(run_loop, name);
  for (auto* source : run_loop->common_items.sources)
    Insert(joined.sources, source);
  for (auto* observer : run_loop->common_items.observers)
    Insert(joined.observers, observer);
  for (auto* timer : run_loop->common_items.timers)
    Insert(joined.timers, timer);
}

CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl) {
  __CFRunLoop* run_loop = compat::internal::AsRunLoop(rl);
  std::string name;
  {
    MutexLock lock(run_loop->mutex);
    if (run_loop->runs.empty())
      return nullptr;
    name = run_loop->runs.back()->mode;
  }
  return compat::internal::KeptString(name.c_str());
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator,
                                         CFIndex order,
                                         CFRunLoopSourceContext* context) {
  if (!context || context->version != 0)
    return nullptr;
  return new __CFRunLoopSource(compat::internal::Types().source, order,
                               *context);
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  source->signalled.store(true, std::memory_order_release);
}

void CFRunLoopAddSource(CFRunLoopRef rl,
                        CFRunLoopSourceRef source,
                        CFRunLoopMode mode) {
  compat::internal::AddItem(compat::internal::AsRunLoop(rl), source, mode,
                            &compat::internal::Mode::sources);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl,
                           CFRunLoopSourceRef source,
                           CFRunLoopMode mode) {
  compat::internal::RemoveItem(compat::internal::AsRunLoop(rl), source, mode,
                               &compat::internal::Mode::sources);
}

CFRunLoopObserverRef CFRunLoopObserverCreate(
    CFAllocatorRef allocator,
    CFOptionFlags activities,
    Boolean repeats,
    CFIndex order,
    CFRunLoopObserverCallBack callout,
    CFRunLoopObserverContext* context) {
  if (!callout)
    return nullptr;
  return new __CFRunLoopObserver(compat::internal::Types().observer, activities,
                                 repeats, order, callout, context);
}

void CFRunLoopAddObserver(CFRunLoopRef rl,
                          CFRunLoopObserverRef observer,
                          CFRunLoopMode mode) {
  compat::internal::AddItem(compat::internal::AsRunLoop(rl), observer, mode,
                            &compat::internal::Mode::observers);
}

void CFRunLoopRemoveObserver(CFRunLoopRef rl,
                             CFRunLoopObserverRef observer,
                             CFRunLoopMode mode) {
  compat::internal::RemoveItem(compat::internal::AsRunLoop(rl), observer, mode,
                               &compat::internal::Mode::observers);
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator,
                                       CFAbsoluteTime fireDate,
                                       CFTimeInterval interval,
                                       CFOptionFlags flags,
                                       CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  return new __CFRunLoopTimer(compat::internal::Types().timer, fireDate,
                              interval, order, callout, context);
}

void CFRunLoopAddTimer(CFRunLoopRef rl,
                       CFRunLoopTimerRef timer,
                       CFRunLoopMode mode) {
  __CFRunLoop* run_loop = compat::internal::AsRunLoop(rl);
  {
    MutexLock lock(run_loop->mutex);
    __CFRunLoop* current = timer->run_loop.load(std::memory_order_relaxed);
    if (current && current != run_loop)
      return;  // A timer is in one run loop at a time.
    timer->run_loop.store(run_loop, std::memory_order_release);
  }
  compat::internal::AddItem(run_loop, timer, mode,
                            &compat::internal::Mode::timers);
  if (!pthread_equal(run_loop->thread, pthread_self()))
    run_loop->WakeUp();
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl,
                          CFRunLoopTimerRef timer,
                          CFRunLoopMode mode) {
  compat::internal::RemoveItem(compat::internal::AsRunLoop(rl), timer, mode,
                               &compat::internal::Mode::timers);
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
  return timer->fire_date.load(std::memory_order_relaxed);
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer,
                                   CFAbsoluteTime fireDate) {
  timer->fire_date.store(fireDate, std::memory_order_relaxed);
  // A run loop waiting on another thread for a later date must look again;
  // its own thread looks before it waits.
  __CFRunLoop* run_loop = timer->run_loop.load(std::memory_order_acquire);
  if (run_loop && !pthread_equal(run_loop->thread, pthread_self()))
    run_loop->WakeUp();
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer) {
  return timer->interval;
}

CFTimeInterval CFRunLoopTimerGetTolerance(CFRunLoopTimerRef timer) {
  return timer->tolerance.load(std::memory_order_relaxed);
}

void CFRunLoopTimerSetTolerance(CFRunLoopTimerRef timer,
                                CFTimeInterval tolerance) {
  timer->tolerance.store(tolerance > 0 ? tolerance : 0,
                         std::memory_order_relaxed);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
  return timer->valid();
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
  std::atomic_ref<uint8_t>(timer->type_flags)
      .fetch_and(static_cast<uint8_t>(~compat::internal::kTimerValid),
                 std::memory_order_relaxed);
  __CFRunLoop* run_loop = timer->run_loop.load(std::memory_order_acquire);
  if (!run_loop)
    return;
  // Out of every mode of its run loop, for good.
  std::vector<__CFRunLoopTimer*> released;
  {
    MutexLock lock(run_loop->mutex);
    if (timer->run_loop.load(std::memory_order_relaxed) != run_loop)
      return;
    timer->run_loop.store(nullptr, std::memory_order_relaxed);
    if (auto* gone =
            compat::internal::Erase(run_loop->common_items.timers, timer))
      released.push_back(gone);
    for (auto& [name, mode] : run_loop->modes) {
      if (auto* gone = compat::internal::Erase(mode.timers, timer))
        released.push_back(gone);
    }
  }
  for (auto* gone : released)
    CFRelease(gone);
}

}  // extern "C"
