// The task's own port, the calling thread's port and the thread's reply
// port for request-reply exchanges.
#ifndef COMPAT_MACH_MACH_INIT_H_
#define COMPAT_MACH_MACH_INIT_H_

#include <mach/mach_types.h>

#ifdef __cplusplus
extern "C" {
#endif

// The name of the calling task's own port. Mach calls that take a task
// accept only this one.
mach_port_t mach_task_self(void);

// A send right to the calling thread's port: one more user reference each
// call, released with mach_port_deallocate.
mach_port_t mach_thread_self(void);

// The calling thread's reply port: a receive right that the thread keeps
// for its whole life and reuses for every request it makes.
mach_port_t mig_get_reply_port(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_INIT_H_
