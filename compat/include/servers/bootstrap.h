// The bootstrap server: registration and look-up of named services.
//
// The services are the user's: a service one process checks in is found by
// the look-ups of every process of the same user (compat/README.md,
// "Across processes").
#ifndef COMPAT_SERVERS_BOOTSTRAP_H_
#define COMPAT_SERVERS_BOOTSTRAP_H_

#include <mach/mach_types.h>

typedef char name_t[128];

#define BOOTSTRAP_SUCCESS 0
#define BOOTSTRAP_NOT_PRIVILEGED 1100
#define BOOTSTRAP_NAME_IN_USE 1101
#define BOOTSTRAP_UNKNOWN_SERVICE 1102
#define BOOTSTRAP_SERVICE_ACTIVE 1103
#define BOOTSTRAP_BAD_COUNT 1104
#define BOOTSTRAP_NO_MEMORY 1105
#define BOOTSTRAP_NO_CHILDREN 1106

#ifdef __cplusplus
extern "C" {
#endif

// The task's send right to its bootstrap server.
extern mach_port_t bootstrap_port;

// Registers the service and gives the caller its receive right.
// BOOTSTRAP_SERVICE_ACTIVE while a live process holds the name.
kern_return_t bootstrap_check_in(mach_port_t bp,
                                 const name_t service_name,
                                 mach_port_t* sp);

// A send right to the registered service; BOOTSTRAP_UNKNOWN_SERVICE when
// none is registered (or its receive right is gone).
kern_return_t bootstrap_look_up(mach_port_t bp,
                                const name_t service_name,
                                mach_port_t* sp);

// Text of a bootstrap result; other codes get their Mach text.
const char* bootstrap_strerror(kern_return_t r);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_SERVERS_BOOTSTRAP_H_
