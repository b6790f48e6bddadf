// Text for Mach result codes.
#ifndef COMPAT_MACH_MACH_ERROR_H_
#define COMPAT_MACH_MACH_ERROR_H_

#include <mach/kern_return.h>

typedef kern_return_t mach_error_t;

#ifdef __cplusplus
extern "C" {
#endif

// A short description of a kern_return_t or mach_msg_return_t; never null.
const char* mach_error_string(mach_error_t error_value);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_ERROR_H_
