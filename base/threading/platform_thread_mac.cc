#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach.h>
#include <mach/mach_time.h>
#include <mach/thread_policy.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <string>

#include "base/feature_list.h"
#include "base/mac/objc_message.h"
#include "base/strings/string_util.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_id_name_manager.h"

namespace base {
namespace {

// On by default; while off, priority requests are ignored.
std::atomic<bool> g_use_thread_priorities{true};

// Whether Cocoa was told the process is multithreaded; once true, stays.
std::atomic<bool> g_multithreaded_cocoa{false};

id CurrentNSThread() {
  return mac::Send(mac::ObjCClass("NSThread"), "currentThread");
}

// The calling thread's dictionary, an NSMutableDictionary and so a
// CFMutableDictionary too; only its own thread touches it.
CFMutableDictionaryRef CurrentThreadDictionary() {
  return reinterpret_cast<CFMutableDictionaryRef>(
      mac::Send(CurrentNSThread(), "threadDictionary"));
}

// The thread dictionary's key of the priority a thread last asked for.
CFStringRef ThreadPriorityKey() {
  return CFSTR("QvThreadPriorityKey");
}

void SetNSThreadPriority(double priority) {
  mac::Send<void(double)>(CurrentNSThread(), "setThreadPriority:", priority);
}

void RecordCurrentThreadPriority(ThreadPriority priority) {
  // An NSNumber made through Core Foundation and released here: a thread
  // may set its priority with no autorelease pool open.
  const int value = static_cast<int>(priority);
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &value);
  CFDictionarySetValue(CurrentThreadDictionary(), ThreadPriorityKey(), number);
  CFRelease(number);
}

// Time-constraint scheduling for audio threads: a 2.9 ms period with
// 2.175 ms of computation due within 2.465 ms. Any failure leaves the
// thread as it was; the remaining steps are skipped.
void SetPriorityRealtimeAudio() {
  mach_port_t mach_thread_id = pthread_mach_thread_np(pthread_self());

  thread_extended_policy_data_t policy;
  policy.timeshare = 0;  // no fixed priorities
  kern_return_t result = thread_policy_set(
      mach_thread_id, THREAD_EXTENDED_POLICY,
      reinterpret_cast<thread_policy_t>(&policy), THREAD_EXTENDED_POLICY_COUNT);
  if (result != KERN_SUCCESS)
    return;

  thread_precedence_policy_data_t precedence;
  precedence.importance = 63;
  result = thread_policy_set(mach_thread_id, THREAD_PRECEDENCE_POLICY,
                             reinterpret_cast<thread_policy_t>(&precedence),
                             THREAD_PRECEDENCE_POLICY_COUNT);
  if (result != KERN_SUCCESS)
    return;

  constexpr double kTimeQuantum = 2.9;
  constexpr double kAudioTimeNeeded = 0.75 * kTimeQuantum;
  constexpr double kMaxTimeAllowed = 0.85 * kTimeQuantum;

  mach_timebase_info_data_t timebase_info;
  mach_timebase_info(&timebase_info);
  double ms_to_abs_time =
      (static_cast<double>(timebase_info.denom) / timebase_info.numer) *
      1000000;
  thread_time_constraint_policy_data_t time_constraints;
  time_constraints.period =
      static_cast<uint32_t>(kTimeQuantum * ms_to_abs_time);
  time_constraints.computation =
      static_cast<uint32_t>(kAudioTimeNeeded * ms_to_abs_time);
  time_constraints.constraint =
      static_cast<uint32_t>(kMaxTimeAllowed * ms_to_abs_time);
  time_constraints.preemptible = 0;
  thread_policy_set(mach_thread_id, THREAD_TIME_CONSTRAINT_POLICY,
                    reinterpret_cast<thread_policy_t>(&time_constraints),
                    THREAD_TIME_CONSTRAINT_POLICY_COUNT);
}

}  // namespace

namespace internal {

bool ThreadPrioritiesEnabled() {
  return g_use_thread_priorities.load(std::memory_order_relaxed);
}

void SetCurrentThreadPriorityImpl(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::BACKGROUND:
      SetNSThreadPriority(0.0);
      break;
    case ThreadPriority::NORMAL:
      SetNSThreadPriority(0.5);
      break;
    case ThreadPriority::DISPLAY: {
      SetNSThreadPriority(1.0);
      int policy = 0;
      struct sched_param param;
      if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) {
        param.sched_priority = 50;
        pthread_setschedparam(pthread_self(), policy, &param);
      }
      break;
    }
    case ThreadPriority::REALTIME_AUDIO:
      SetPriorityRealtimeAudio();
      break;
  }
  // Recorded whatever the outcome, as the thread asked for it.
  RecordCurrentThreadPriority(priority);
}

std::string ThreadNameForPlatform(const char* name) {
  // The system keeps at most 63 bytes of a name; a cut inside a character
  // would leave a broken one at its end.
  constexpr size_t kMaxNameBytes = 63;
  std::string whole(name, strnlen(name, kMaxNameBytes + 1));
  std::string shortened;
  TruncateUTF8ToByteSize(whole, kMaxNameBytes, &shortened);
  return shortened;
}

}  // namespace internal

// static
void PlatformThread::SetName(const char* name) {
  ThreadIdNameManager::GetInstance()->SetName(name);
  pthread_setname_np(internal::ThreadNameForPlatform(name).c_str());
}

// static
bool PlatformThread::CanIncreaseThreadPriority(ThreadPriority priority) {
  return true;
}

// static
ThreadPriority PlatformThread::GetCurrentThreadPriority() {
  id recorded = reinterpret_cast<id>(const_cast<void*>(
      CFDictionaryGetValue(CurrentThreadDictionary(), ThreadPriorityKey())));
  // Anything else under the key (another number, another object) is no
  // priority of ours.
  if (!recorded || !mac::Send<BOOL(id)>(recorded, "isKindOfClass:",
                                        mac::ObjCClass("NSNumber"))) {
    return ThreadPriority::NORMAL;
  }
  const int value = mac::Send<int()>(recorded, "intValue");
  if (value < static_cast<int>(ThreadPriority::BACKGROUND) ||
      value > static_cast<int>(ThreadPriority::REALTIME_AUDIO)) {
    return ThreadPriority::NORMAL;
  }
  return static_cast<ThreadPriority>(value);
}

void InitThreading() {
  if (g_multithreaded_cocoa.load(std::memory_order_acquire))
    return;
  id thread_class = mac::ObjCClass("NSThread");
  if (!mac::Send<BOOL()>(thread_class, "isMultiThreaded")) {
    // Cocoa counts the process as multithreaded once one NSThread was
    // started: one that asks NSObject for its class returns at once. Two
    // first callers may both start one; that is harmless.
    mac::Send<void(SEL, id, id)>(
        thread_class, "detachNewThreadSelector:toTarget:withObject:",
        sel_registerName("class"), mac::ObjCClass("NSObject"), nil);
  }
  g_multithreaded_cocoa.store(true, std::memory_order_release);
}

const Feature kThreadPriorities{"ThreadPriorities",
                                FeatureState::ENABLED_BY_DEFAULT};

void InitializeThreadPrioritiesFeature() {
  // Asked only of an installed list: a query before start-up would make
  // the list's later installation fatal, and the default keeps the switch
  // on anyway.
  if (FeatureList::GetInstance() && !FeatureList::IsEnabled(kThreadPriorities))
    g_use_thread_priorities.exchange(false);
}

}  // namespace base
