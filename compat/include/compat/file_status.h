// The one place where the platform layer answers for a file's status record.
//
// macOS's status record carries the file's birth time (st_birthtimespec);
// this kernel's record has no such field. The system's single function that
// asks for status records calls these in place of stat, lstat and fstat, and
// its single function that reads the birth time asks BirthTimespec:
//
//   struct stat st;
//   if (compat::Fstat(fd, &st) == 0)
//     struct timespec birth = compat::BirthTimespec(st);
//
// The records are those of the C library's calls, filled from one statx
// call, which also reports the birth time where the file system keeps one.
// The birth time travels in the record's spare words, so a copy of the
// record keeps it. It reads {0, 0} where the file system keeps none, and
// for records that came from the C library's own calls.
#ifndef COMPAT_COMPAT_FILE_STATUS_H_
#define COMPAT_COMPAT_FILE_STATUS_H_

#include <sys/stat.h>
#include <time.h>

namespace compat {

// stat, lstat and fstat: 0, or -1 with errno set.
int Stat(const char* path, struct stat* sb);
int Lstat(const char* path, struct stat* sb);
int Fstat(int fd, struct stat* sb);

// The birth time `sb` carries, {0, 0} when it carries none.
struct timespec BirthTimespec(const struct stat& sb);

}  // namespace compat

#endif  // COMPAT_COMPAT_FILE_STATUS_H_
