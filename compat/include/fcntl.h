// The C library's file control, with the macOS requests that ask a drive to
// write its cache out and a file system to reserve space for a file.
#ifndef COMPAT_FCNTL_H_
#define COMPAT_FCNTL_H_

#include_next <fcntl.h>

// Not a request this kernel knows: fcntl fails with EINVAL, and callers fall
// back to fsync as they do on file systems that refuse it.
#define F_FULLFSYNC 51

// Reserves disk space for a region of a file. Not a request this kernel
// knows either: fcntl fails with EINVAL and reserves nothing, and callers
// realise the region by writing to it, as they do on file systems that
// refuse the request.
#define F_PREALLOCATE 42

// fst_flags: all of the space, or nothing.
#define F_ALLOCATEALL 0x00000004
// fst_posmode: fst_offset counts from the end of the file.
#define F_PEOFPOSMODE 3

typedef struct fstore {
  unsigned int fst_flags;
  int fst_posmode;
  off_t fst_offset;
  off_t fst_length;
  off_t fst_bytesalloc;  // Out: the bytes reserved.
} fstore_t;

#endif  // COMPAT_FCNTL_H_
