// The C library's file status record, with the field names of the macOS
// record for its time stamps.
#ifndef COMPAT_SYS_STAT_H_
#define COMPAT_SYS_STAT_H_

#include_next <sys/stat.h>

#define st_atimespec st_atim
#define st_mtimespec st_mtim
#define st_ctimespec st_ctim
// The record holds no birth time; the status-change time is the nearest
// stamp it has.
#define st_birthtimespec st_ctim

#endif  // COMPAT_SYS_STAT_H_
