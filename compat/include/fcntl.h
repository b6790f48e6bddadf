// The C library's file control, with the macOS request that asks a drive to
// write its cache out.
#ifndef COMPAT_FCNTL_H_
#define COMPAT_FCNTL_H_

#include_next <fcntl.h>

// Not a request this kernel knows: fcntl fails with EINVAL, and callers fall
// back to fsync as they do on file systems that refuse it.
#define F_FULLFSYNC 51

#endif  // COMPAT_FCNTL_H_
