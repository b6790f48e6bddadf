// sysctl(3): the kernel's process-information query, for the one name the
// system asks: {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid}.
//
//   int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
//   struct kinfo_proc info;
//   size_t length = sizeof(info);
//   if (sysctl(mib, 4, &info, &length, NULL, 0) == 0 && length > 0) ...
//
// A process that does not exist is not an error: the call succeeds with no
// data (length 0). With a null buffer the call only reports the size the
// record needs. The record carries the fields the system reads: the process
// flags (P_TRACED while a debugger traces it), the start time and the parent
// id. The query allocates nothing and takes no lock, so it may run inside a
// signal handler.
#ifndef COMPAT_SYS_SYSCTL_H_
#define COMPAT_SYS_SYSCTL_H_

#include <stddef.h>
#include <sys/time.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CTL_KERN 1
#define KERN_PROC 14
#define KERN_PROC_PID 1

// Process flag: a debugger traces the process.
#define P_TRACED 0x00000800

struct extern_proc {
  struct timeval p_starttime;
  pid_t p_pid;
  int p_flag;
  char p_reserved[272];
};

struct eproc {
  pid_t e_ppid;
  char e_reserved[348];
};

struct kinfo_proc {
  struct extern_proc kp_proc;
  struct eproc kp_eproc;
};

int sysctl(int* name,
           unsigned int namelen,
           void* oldp,
           size_t* oldlenp,
           void* newp,
           size_t newlen);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // COMPAT_SYS_SYSCTL_H_
