// The C library's file status record, with the field names of the macOS
// record for its time stamps.
#ifndef COMPAT_SYS_STAT_H_
#define COMPAT_SYS_STAT_H_

#include_next <sys/stat.h>

#define st_atimespec st_atim
#define st_mtimespec st_mtim
#define st_ctimespec st_ctim
// There is no st_birthtimespec: this record has no birth time, and no other
// stamp stands in for it. compat/file_status.h gives records that carry it.

#endif  // COMPAT_SYS_STAT_H_
