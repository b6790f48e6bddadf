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
#include "base/strings/string_util.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_id_name_manager.h"
#include "base/threading/thread_local_storage.h"

namespace base {
namespace {

// On by default; while off, priority requests are ignored.
std::atomic<bool> g_use_thread_priorities{true};

// The priority last applied to each thread, as ThreadPriority value + 1 so
// that an unset slot (null) reads as "none recorded".
ThreadLocalStorage::Slot& ThreadPrioritySlot() {
  static auto* const slot = new ThreadLocalStorage::Slot();
  return *slot;
}

void RecordCurrentThreadPriority(ThreadPriority priority) {
  ThreadPrioritySlot().Set(
      reinterpret_cast<void*>(static_cast<intptr_t>(priority) + 1));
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
    case ThreadPriority::NORMAL:
      break;
    case ThreadPriority::DISPLAY: {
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

}  // namespace internal

namespace internal {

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
  intptr_t recorded = reinterpret_cast<intptr_t>(ThreadPrioritySlot().Get());
  if (recorded < 1 || recorded > 4)
    return ThreadPriority::NORMAL;
  return static_cast<ThreadPriority>(recorded - 1);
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
