// The process-information record, filled from /proc/<pid>/stat and
// /proc/<pid>/status. Everything here runs on fixed stack buffers with plain
// system calls: the crash handler asks whether a debugger is attached.
#include <sys/sysctl.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "compat/internal/eintr.h"
#include "compat/internal/proc_text.h"

static_assert(sizeof(struct kinfo_proc) == 648,
              "callers size the record as the platform does");

namespace {

using compat::internal::ParseStatFields;
using compat::internal::RetryOnEintr;
using compat::internal::StatusField;

// Builds "/proc/<pid>/<leaf>" into |out|.
void ProcPath(pid_t pid, const char* leaf, char* out, size_t size) {
  char digits[16];
  size_t n = 0;
  unsigned long value = static_cast<unsigned long>(pid);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < sizeof(digits));
  size_t at = 0;
  auto put = [&](char c) {
    if (at + 1 < size)
      out[at++] = c;
  };
  for (const char* p = "/proc/"; *p; ++p)
    put(*p);
  while (n > 0)
    put(digits[--n]);
  put('/');
  for (const char* p = leaf; *p; ++p)
    put(*p);
  out[at] = '\0';
}

// Reads up to size - 1 bytes of the file, NUL-terminated. Returns the byte
// count, or -1 with errno set.
ssize_t ReadSmallFile(const char* path, char* buffer, size_t size) {
  const int fd = RetryOnEintr([&] { return open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0)
    return -1;
  size_t total = 0;
  while (total + 1 < size) {
    const ssize_t n = RetryOnEintr(
        [&] { return read(fd, buffer + total, size - 1 - total); });
    if (n <= 0)
      break;
    total += static_cast<size_t>(n);
  }
  int saved = errno;
  close(fd);
  errno = saved;
  buffer[total] = '\0';
  return static_cast<ssize_t>(total);
}

// Fills |info| for |pid|. Returns 1 when filled, 0 when no such process
// exists, -1 on another failure (errno set).
int FillProcessInfo(pid_t pid, struct kinfo_proc* info) {
  char path[64];
  char status[4096];
  ProcPath(pid, "status", path, sizeof(path));
  if (ReadSmallFile(path, status, sizeof(status)) < 0)
    return errno == ENOENT || errno == ESRCH ? 0 : -1;
  // /proc also answers for the threads of a process; only a thread-group
  // leader is a process.
  if (StatusField(status, "Tgid:") != pid)
    return 0;

  char stat[1024];
  ProcPath(pid, "stat", path, sizeof(path));
  if (ReadSmallFile(path, stat, sizeof(stat)) < 0)
    return errno == ENOENT || errno == ESRCH ? 0 : -1;
  unsigned long long ppid = 0;
  unsigned long long start_ticks = 0;
  if (!ParseStatFields(stat, &ppid, &start_ticks)) {
    errno = EIO;
    return -1;
  }

  memset(info, 0, sizeof(*info));
  info->kp_proc.p_pid = pid;
  if (StatusField(status, "TracerPid:") > 0)
    info->kp_proc.p_flag |= P_TRACED;
  info->kp_eproc.e_ppid = static_cast<pid_t>(ppid);

  // The start is counted in clock ticks since boot; the wall-clock time of
  // the boot is now minus the time since boot.
  struct timespec real, boot;
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_BOOTTIME, &boot);
  long long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0)
    ticks_per_second = 100;
  long long boot_us = (real.tv_sec - boot.tv_sec) * 1000000LL +
                      (real.tv_nsec - boot.tv_nsec) / 1000;
  long long start_us = boot_us + static_cast<long long>(start_ticks) *
                                     1000000LL / ticks_per_second;
  info->kp_proc.p_starttime.tv_sec = start_us / 1000000;
  info->kp_proc.p_starttime.tv_usec = start_us % 1000000;
  return 1;
}

}  // namespace

extern "C" int sysctl(int* name,
                      unsigned int namelen,
                      void* oldp,
                      size_t* oldlenp,
                      void* newp,
                      size_t newlen) {
  if (!name || namelen < 2) {
    errno = EINVAL;
    return -1;
  }
  if (name[0] != CTL_KERN || name[1] != KERN_PROC || namelen != 4 ||
      name[2] != KERN_PROC_PID) {
    errno = ENOTSUP;
    return -1;
  }
  if (newp || newlen) {
    errno = EPERM;
    return -1;
  }
  if (!oldlenp)
    return 0;
  if (oldp && *oldlenp < sizeof(struct kinfo_proc)) {
    errno = ENOMEM;
    return -1;
  }

  struct kinfo_proc info;
  int found = FillProcessInfo(static_cast<pid_t>(name[3]), &info);
  if (found < 0)
    return -1;
  if (found == 0) {
    *oldlenp = 0;
    return 0;
  }
  if (oldp)
    memcpy(oldp, &info, sizeof(info));
  *oldlenp = sizeof(info);
  return 0;
}
