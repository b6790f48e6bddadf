// Task information and the task's role, for the calling task only.

#include <mach/mach.h>
#include <mach/task_info.h>
#include <mach/task_policy.h>

#include <string.h>
#include <sys/resource.h>

#include <atomic>

#include "compat/internal/ipc.h"

namespace {

time_value_t ToTimeValue(const struct timeval& time) {
  time_value_t value;
  value.seconds = static_cast<integer_t>(time.tv_sec);
  value.microseconds = static_cast<integer_t>(time.tv_usec);
  return value;
}

// The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits from
// 5 seconds on. For example, 2 s and 500 us give 2000000000 + 500000 = 2000500000 ns.
uint64_t ToNanoseconds(const struct timeval& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000000000u +
         static_cast<uint64_t>(time.tv_usec) * 1000u;
}

// Copies a finished record out under the Mach count protocol: on entry the count is the caller's
// room, on success the size written, both in integer units rather than bytes. A count that is too
// small leaves buffer and count untouched. The count passed as needed must belong to the type of
// the record, since the copy uses the type's size.
template <typename T>
kern_return_t Fill(const T& info,
                   task_info_t out,
                   mach_msg_type_number_t* count,
                   mach_msg_type_number_t needed) {
  if (*count < needed)
    return KERN_INVALID_ARGUMENT;
  memcpy(out, &info, sizeof(info));
  *count = needed;
  return KERN_SUCCESS;
}

// The role set with task_policy_set; TASK_UNSPECIFIED until then.
std::atomic<task_role_t> g_role{TASK_UNSPECIFIED};
// Kept apart from the role so that a role explicitly set to TASK_UNSPECIFIED can be told from one
// never set.
std::atomic<bool> g_role_set{false};

}  // namespace

extern "C" kern_return_t task_info(task_name_t target_task,
                                   task_flavor_t flavor,
                                   task_info_t task_info_out,
                                   mach_msg_type_number_t* task_info_outCnt) {
  if (!compat::internal::IsSelf(target_task))
    return KERN_INVALID_ARGUMENT;
  struct rusage usage;
  // RUSAGE_SELF covers all threads of the process, including those that have ended and been
  // joined.
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return KERN_FAILURE;
  switch (flavor) {
    case TASK_THREAD_TIMES_INFO: {
      task_thread_times_info_data_t info;
      memset(&info, 0, sizeof(info));
      info.user_time = ToTimeValue(usage.ru_utime);
      info.system_time = ToTimeValue(usage.ru_stime);
      return Fill(info, task_info_out, task_info_outCnt,
                  TASK_THREAD_TIMES_INFO_COUNT);
    }
    case TASK_BASIC_INFO_64: {
      // Goes out as all zeros, so a caller that adds its times to those of TASK_THREAD_TIMES_INFO
      // counts nothing twice.
      task_basic_info_64_data_t info;
      memset(&info, 0, sizeof(info));
      // Ended threads' time is inside TASK_THREAD_TIMES_INFO's total.
      return Fill(info, task_info_out, task_info_outCnt,
                  TASK_BASIC_INFO_64_COUNT);
    }
    case TASK_POWER_INFO: {
      task_power_info_data_t info;
      memset(&info, 0, sizeof(info));
      info.total_user = ToNanoseconds(usage.ru_utime);
      info.total_system = ToNanoseconds(usage.ru_stime);
      // Voluntary context switches are what is reported as wakeups; the fields not assigned here
      // stay zero.
      info.task_interrupt_wakeups = static_cast<uint64_t>(usage.ru_nvcsw);
      return Fill(info, task_info_out, task_info_outCnt, TASK_POWER_INFO_COUNT);
    }
  }
  return KERN_INVALID_ARGUMENT;
}

extern "C" kern_return_t task_policy_set(task_t task,
                                         task_policy_flavor_t flavor,
                                         task_policy_t policy_info,
                                         mach_msg_type_number_t count) {
  if (!compat::internal::IsSelf(task) || flavor != TASK_CATEGORY_POLICY ||
      count < TASK_CATEGORY_POLICY_COUNT) {
    return KERN_INVALID_ARGUMENT;
  }
  task_category_policy_data_t policy;
  memcpy(&policy, policy_info, sizeof(policy));
  // An unlisted role is refused before anything is stored, so the earlier role stays in force.
  switch (policy.role) {
    case TASK_UNSPECIFIED:
    case TASK_FOREGROUND_APPLICATION:
    case TASK_BACKGROUND_APPLICATION:
      break;
    default:
      return KERN_INVALID_ARGUMENT;
  }
  // The role is stored before the flag is released. A reader that sees the flag with its acquire
  // load therefore also sees a role that was set, not the initial value.
  g_role.store(policy.role, std::memory_order_relaxed);
  g_role_set.store(true, std::memory_order_release);
  return KERN_SUCCESS;
}

extern "C" kern_return_t task_policy_get(task_t task,
                                         task_policy_flavor_t flavor,
                                         task_policy_t policy_info,
                                         mach_msg_type_number_t* count,
                                         boolean_t* get_default) {
  if (!compat::internal::IsSelf(task) || flavor != TASK_CATEGORY_POLICY ||
      *count < TASK_CATEGORY_POLICY_COUNT) {
    return KERN_INVALID_ARGUMENT;
  }
  task_category_policy_data_t policy;
  // The flag works both ways: TRUE on entry asks for the default, and TRUE on return says that the
  // default was given.
  if (*get_default || !g_role_set.load(std::memory_order_acquire)) {
    policy.role = TASK_UNSPECIFIED;
    *get_default = TRUE;
  } else {
    policy.role = g_role.load(std::memory_order_relaxed);
  }
  memcpy(policy_info, &policy, sizeof(policy));
  *count = TASK_CATEGORY_POLICY_COUNT;
  return KERN_SUCCESS;
}
