// The Mach interfaces of a user program: ports and their rights, messages,
// the task's and thread's own ports, thread policies and information.
#ifndef COMPAT_MACH_MACH_H_
#define COMPAT_MACH_MACH_H_

#include <mach/host_info.h>
#include <mach/kern_return.h>
#include <mach/mach_host.h>
#include <mach/mach_init.h>
#include <mach/mach_port.h>
#include <mach/mach_types.h>
#include <mach/message.h>
#include <mach/port.h>
#include <mach/task_info.h>
#include <mach/task_policy.h>
#include <mach/thread_act.h>
#include <mach/vm_map.h>
#include <mach/vm_statistics.h>

#endif  // COMPAT_MACH_MACH_H_
