// What task_info reports of a task. Only the calling task's own port is
// accepted.
#ifndef COMPAT_MACH_TASK_INFO_H_
#define COMPAT_MACH_TASK_INFO_H_

#include <stdint.h>

#include <mach/mach_types.h>
#include <mach/thread_info.h>

typedef natural_t task_flavor_t;
typedef integer_t* task_info_t;
typedef mach_port_t task_name_t;

// CPU time of the task's threads. The kernel here keeps one total for the
// task, ended threads included, and reports it under TASK_THREAD_TIMES_INFO;
// TASK_BASIC_INFO_64's times (of ended threads) are then zero, so that the
// two add up to the task's total as they do elsewhere.
#define TASK_THREAD_TIMES_INFO 3
struct task_thread_times_info {
  time_value_t user_time;
  time_value_t system_time;
};
typedef struct task_thread_times_info task_thread_times_info_data_t;
typedef struct task_thread_times_info* task_thread_times_info_t;
#define TASK_THREAD_TIMES_INFO_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(task_thread_times_info_data_t) / \
                            sizeof(natural_t)))

#define TASK_BASIC_INFO_64 5
#pragma pack(push, 4)
struct task_basic_info_64 {
  integer_t suspend_count;
  uint64_t virtual_size;   // bytes of address space
  uint64_t resident_size;  // bytes resident in memory
  time_value_t user_time;
  time_value_t system_time;
  policy_t policy;
};
#pragma pack(pop)
typedef struct task_basic_info_64 task_basic_info_64_data_t;
typedef struct task_basic_info_64* task_basic_info_64_t;
#define TASK_BASIC_INFO_64_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(task_basic_info_64_data_t) / \
                            sizeof(natural_t)))

// Wake-ups of the task's threads: interrupt wake-ups count the times a
// thread that had blocked was woken (voluntary context switches); the
// kernel here has no count of package-idle exits, which stays 0.
#define TASK_POWER_INFO 21
#pragma pack(push, 4)
struct task_power_info {
  uint64_t total_user;    // nanoseconds
  uint64_t total_system;  // nanoseconds
  uint64_t task_interrupt_wakeups;
  uint64_t task_platform_idle_wakeups;
  uint64_t task_timer_wakeups_bin_1;
  uint64_t task_timer_wakeups_bin_2;
};
#pragma pack(pop)
typedef struct task_power_info task_power_info_data_t;
typedef struct task_power_info* task_power_info_t;
#define TASK_POWER_INFO_COUNT \
  ((mach_msg_type_number_t)(sizeof(task_power_info_data_t) / sizeof(natural_t)))

#ifdef __cplusplus
extern "C" {
#endif

// Fills `task_info_out` for the flavour; `*task_info_outCnt` holds the room
// in integers on entry and the integers written on return.
kern_return_t task_info(task_name_t target_task,
                        task_flavor_t flavor,
                        task_info_t task_info_out,
                        mach_msg_type_number_t* task_info_outCnt);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_TASK_INFO_H_
