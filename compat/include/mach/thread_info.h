// What thread_info reports of a thread.
#ifndef COMPAT_MACH_THREAD_INFO_H_
#define COMPAT_MACH_THREAD_INFO_H_

#include <mach/mach_types.h>

// Lays out thread_info's result as a run of integers: the caller casts a thread_basic_info to
// thread_info_t and passes THREAD_BASIC_INFO with its count. The time type is shared with
// task_info's structures.
typedef natural_t thread_flavor_t;
typedef integer_t* thread_info_t;
typedef integer_t policy_t;

struct time_value {
  integer_t seconds;
  integer_t microseconds;
};
typedef struct time_value time_value_t;

#define THREAD_BASIC_INFO 3
struct thread_basic_info {
  time_value_t user_time;
  time_value_t system_time;
  integer_t cpu_usage;
  policy_t policy;
  integer_t run_state;
  integer_t flags;
  integer_t suspend_count;
  integer_t sleep_time;
};
typedef struct thread_basic_info thread_basic_info_data_t;
typedef struct thread_basic_info* thread_basic_info_t;
// Counted in 32-bit units, not bytes: two times of two integers plus six integers make 10.
#define THREAD_BASIC_INFO_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(thread_basic_info_data_t) / \
                            sizeof(natural_t)))

#define TH_STATE_RUNNING 1
#define TH_STATE_WAITING 3

#endif  // COMPAT_MACH_THREAD_INFO_H_
