// Process information from /proc/<pid>.

#include <libproc.h>

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Lists the descriptors of `pid`, calling `visit` with each; the listing's
// own descriptor is left out. False with errno set when the process cannot
// be read.
template <typename Visit>
bool ForEachDescriptor(int pid, Visit visit) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/fd", pid);
  DIR* dir = opendir(path);
  if (!dir)
    return false;
  // The directory stream's descriptor shows up only when a process lists itself; in another
  // process the same number is an unrelated descriptor.
  bool own = pid == getpid();
  int listing_fd = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    // Skips "." and "..".
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
      continue;
    int fd = atoi(entry->d_name);
    if (own && fd == listing_fd)
      continue;
    // Stopping early still returns true, so a full buffer is not taken for an error.
    if (!visit(fd))
      break;
  }
  closedir(dir);
  return true;
}

}  // namespace

extern "C" int proc_pidinfo(int pid,
                            int flavor,
                            uint64_t arg,
                            void* buffer,
                            int buffersize) {
  if (flavor != PROC_PIDLISTFDS || buffersize < 0) {
    errno = EINVAL;
    return -1;
  }
  // A null buffer asks for the size needed. It is a snapshot: descriptors opened before the second
  // call need extra room.
  if (!buffer) {
    int count = 0;
    if (!ForEachDescriptor(pid, [&](int) {
          ++count;
          return true;
        })) {
      return -1;
    }
    return count * static_cast<int>(sizeof(proc_fdinfo));
  }
  auto* records = static_cast<proc_fdinfo*>(buffer);
  // Rounds down, so a buffer of two and a half records takes two.
  int room = buffersize / static_cast<int>(sizeof(proc_fdinfo));
  int written = 0;
  if (!ForEachDescriptor(pid, [&](int fd) {
        if (written == room)
          return false;
        records[written].proc_fd = fd;
        records[written].proc_fdtype = 0;
        ++written;
        return true;
      })) {
    return -1;
  }
  return written * static_cast<int>(sizeof(proc_fdinfo));
}

// Returns the path's length, or 0 on failure, unlike proc_pidinfo with its -1.
extern "C" int proc_pidpath(int pid, void* buffer, uint32_t buffersize) {
  if (!buffer || buffersize == 0) {
    errno = EINVAL;
    return 0;
  }
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", pid);
  auto* out = static_cast<char*>(buffer);
  ssize_t length = readlink(link, out, buffersize);
  if (length < 0)
    return 0;
  // readlink cuts long paths silently and adds no terminator. With a buffer of 2, a longer path
  // gives length 2, which leaves no room for the '\0' and is refused.
  if (static_cast<size_t>(length) >= buffersize) {
    errno = ENAMETOOLONG;
    return 0;
  }
  out[length] = '\0';
  return static_cast<int>(length);
}
