// Process information by process id: open descriptors and the executable's
// path.
#ifndef COMPAT_LIBPROC_H_
#define COMPAT_LIBPROC_H_

#include <stdint.h>
#include <sys/types.h>

#define PROC_PIDLISTFDS 1
#define PROC_PIDPATHINFO_MAXSIZE 4096

// One open descriptor of a process.
struct proc_fdinfo {
  int32_t proc_fd;
  uint32_t proc_fdtype;
};

#ifdef __cplusplus
extern "C" {
#endif

// PROC_PIDLISTFDS: with a null buffer, the bytes a list of the process's
// descriptors needs now; otherwise fills `buffer` with as many proc_fdinfo
// records as fit and returns the bytes written. -1 (errno set) on failure.
int proc_pidinfo(int pid,
                 int flavor,
                 uint64_t arg,
                 void* buffer,
                 int buffersize);

// Writes the path of the process's executable, NUL-terminated, and returns
// its length; 0 (errno set) on failure.
int proc_pidpath(int pid, void* buffer, uint32_t buffersize);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_LIBPROC_H_
