// Task policies: the role of an application (foreground, background).
// The role is kept and reported back; the kernel here has no such role, so
// setting it does not change the task's scheduling. Only the calling task's
// own port is accepted.
#ifndef COMPAT_MACH_TASK_POLICY_H_
#define COMPAT_MACH_TASK_POLICY_H_

#include <mach/mach_types.h>

typedef natural_t task_policy_flavor_t;
typedef integer_t* task_policy_t;

#define TASK_CATEGORY_POLICY 1

typedef integer_t task_role_t;
#define TASK_UNSPECIFIED 0
#define TASK_FOREGROUND_APPLICATION 1
#define TASK_BACKGROUND_APPLICATION 2

struct task_category_policy {
  task_role_t role;
};
typedef struct task_category_policy task_category_policy_data_t;
typedef struct task_category_policy* task_category_policy_t;
#define TASK_CATEGORY_POLICY_COUNT                                \
  ((mach_msg_type_number_t)(sizeof(task_category_policy_data_t) / \
                            sizeof(integer_t)))

#ifdef __cplusplus
extern "C" {
#endif

kern_return_t task_policy_set(task_t task,
                              task_policy_flavor_t flavor,
                              task_policy_t policy_info,
                              mach_msg_type_number_t count);

// The role last set, or with `*get_default` TRUE (or when none was set) the
// default one, TASK_UNSPECIFIED; `*get_default` tells which was given.
kern_return_t task_policy_get(task_t task,
                              task_policy_flavor_t flavor,
                              task_policy_t policy_info,
                              mach_msg_type_number_t* count,
                              boolean_t* get_default);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_TASK_POLICY_H_
