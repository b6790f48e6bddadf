// Operations on a thread through its port.
#ifndef COMPAT_MACH_THREAD_ACT_H_
#define COMPAT_MACH_THREAD_ACT_H_

#include <mach/thread_info.h>
#include <mach/thread_policy.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records a scheduling policy for the thread. Linux cannot apply Mach's
// policies to a thread, so they are kept and reported back by
// thread_policy_get; the thread's scheduling does not change.
kern_return_t thread_policy_set(thread_act_t thread,
                                thread_policy_flavor_t flavor,
                                thread_policy_t policy_info,
                                mach_msg_type_number_t count);

// The policy last set for the thread, or with `*get_default` TRUE (or when
// none was set) the default one; `*get_default` tells which was given.
kern_return_t thread_policy_get(thread_act_t thread,
                                thread_policy_flavor_t flavor,
                                thread_policy_t policy_info,
                                mach_msg_type_number_t* count,
                                boolean_t* get_default);

// THREAD_BASIC_INFO: the thread's user and system CPU time.
kern_return_t thread_info(thread_act_t thread,
                          thread_flavor_t flavor,
                          thread_info_t info_out,
                          mach_msg_type_number_t* count);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_THREAD_ACT_H_
