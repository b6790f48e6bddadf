// Scheduling policies of a thread, set and read with thread_policy_set and
// thread_policy_get.
#ifndef COMPAT_MACH_THREAD_POLICY_H_
#define COMPAT_MACH_THREAD_POLICY_H_

#include <mach/mach_types.h>

// Gives policies of different shapes one calling form: a structure is passed as a thread_policy_t
// integer array along with its flavour and its count. The flavour alone says how the integers are
// to be read, so flavour, structure and count must match.
typedef natural_t thread_policy_flavor_t;
typedef integer_t* thread_policy_t;

// Shares the value 1 with THREAD_EXTENDED_POLICY, so one switch cannot have a case for both.
#define THREAD_STANDARD_POLICY 1
#define THREAD_EXTENDED_POLICY 1
struct thread_extended_policy {
  boolean_t timeshare;
};
typedef struct thread_extended_policy thread_extended_policy_data_t;
typedef struct thread_extended_policy* thread_extended_policy_t;
#define THREAD_EXTENDED_POLICY_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(thread_extended_policy_data_t) / \
                            sizeof(integer_t)))

#define THREAD_TIME_CONSTRAINT_POLICY 2
// Mach measures the first three fields in mach_absolute_time ticks, not nanoseconds. Convert with
// nanoseconds * denom / numer: at a ratio of 125/3, 10 ms is 240000 ticks. Multiply in 64 bits, as
// the product can overflow the 32-bit fields' type.
struct thread_time_constraint_policy {
  uint32_t period;
  uint32_t computation;
  uint32_t constraint;
  boolean_t preemptible;
};
typedef struct thread_time_constraint_policy
    thread_time_constraint_policy_data_t;
typedef struct thread_time_constraint_policy* thread_time_constraint_policy_t;
// Four 32-bit fields, so 4.
#define THREAD_TIME_CONSTRAINT_POLICY_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(thread_time_constraint_policy_data_t) / \
                            sizeof(integer_t)))

#define THREAD_PRECEDENCE_POLICY 3
struct thread_precedence_policy {
  integer_t importance;
};
typedef struct thread_precedence_policy thread_precedence_policy_data_t;
typedef struct thread_precedence_policy* thread_precedence_policy_t;
#define THREAD_PRECEDENCE_POLICY_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(thread_precedence_policy_data_t) / \
                            sizeof(integer_t)))

typedef integer_t thread_latency_qos_t;
typedef integer_t thread_throughput_qos_t;

#define LATENCY_QOS_TIER_UNSPECIFIED 0x0
// The low part is the tier number plus one under a fixed 0xFF in bits 16-23, so tier 0 is 0xFF0001
// and stays distinct from UNSPECIFIED, which is 0.
#define LATENCY_QOS_TIER_0 ((0xFF << 16) | 1)
#define LATENCY_QOS_TIER_1 ((0xFF << 16) | 2)
#define LATENCY_QOS_TIER_2 ((0xFF << 16) | 3)
#define LATENCY_QOS_TIER_3 ((0xFF << 16) | 4)
#define LATENCY_QOS_TIER_4 ((0xFF << 16) | 5)
#define LATENCY_QOS_TIER_5 ((0xFF << 16) | 6)

#define THREAD_LATENCY_QOS_POLICY 7
struct thread_latency_qos_policy {
  thread_latency_qos_t thread_latency_qos_tier;
};
typedef struct thread_latency_qos_policy thread_latency_qos_policy_data_t;
typedef struct thread_latency_qos_policy* thread_latency_qos_policy_t;
#define THREAD_LATENCY_QOS_POLICY_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(thread_latency_qos_policy_data_t) / \
                            sizeof(integer_t)))

#endif  // COMPAT_MACH_THREAD_POLICY_H_
