// The system's file copy, as far as the system uses it: the data of one
// regular file into a destination that is created or truncated.
//
//   if (copyfile(from, to, nullptr, COPYFILE_DATA) != 0)
//     ... errno tells why ...
#ifndef COMPAT_COPYFILE_H_
#define COMPAT_COPYFILE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Progress and options of a copy. No function creates one here: pass null.
typedef struct _copyfile_state* copyfile_state_t;
typedef uint32_t copyfile_flags_t;

// Copy the bytes of the file (no permissions, times, attributes or ACLs).
#define COPYFILE_DATA (1 << 3)

// Copies what `flags` names from `from` to `to`, following links on both:
// 0, or -1 with errno. Only COPYFILE_DATA is modelled (other flags, and a
// state object, fail with ENOTSUP and EINVAL). The source must be a regular
// file (EINVAL otherwise; it is opened without waiting, so a FIFO never
// blocks the call). A new destination gets the source's permission bits,
// before the process's file-creation mask; an existing one is truncated.
int copyfile(const char* from,
             const char* to,
             copyfile_state_t state,
             copyfile_flags_t flags);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COPYFILE_H_
