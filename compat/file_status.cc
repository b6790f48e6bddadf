#include "compat/file_status.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/sysmacros.h>

namespace compat {
namespace {

// The birth time is kept in the record's spare words, which the kernel and
// the C library zero and never read; a record from the C library's own calls
// therefore reads as carrying no birth time.
constexpr size_t kBirthOffset = offsetof(struct stat, __glibc_reserved);
static_assert(sizeof(static_cast<struct stat*>(nullptr)->__glibc_reserved) >=
                  sizeof(struct timespec),
              "the status record has room for the birth time");

struct timespec FromStatxTimestamp(const struct statx_timestamp& ts) {
  struct timespec result;
  result.tv_sec = static_cast<time_t>(ts.tv_sec);
  result.tv_nsec = static_cast<long>(ts.tv_nsec);
  return result;
}

void FillRecord(const struct statx& sx, struct stat* sb) {
  memset(sb, 0, sizeof(*sb));
  sb->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  sb->st_ino = sx.stx_ino;
  sb->st_nlink = sx.stx_nlink;
  sb->st_mode = sx.stx_mode;
  sb->st_uid = sx.stx_uid;
  sb->st_gid = sx.stx_gid;
  sb->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  sb->st_size = static_cast<off_t>(sx.stx_size);
  sb->st_blksize = static_cast<blksize_t>(sx.stx_blksize);
  sb->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  sb->st_atim = FromStatxTimestamp(sx.stx_atime);
  sb->st_mtim = FromStatxTimestamp(sx.stx_mtime);
  sb->st_ctim = FromStatxTimestamp(sx.stx_ctime);
  // File systems that keep no birth time leave it out of the mask.
  if (sx.stx_mask & STATX_BTIME) {
    const struct timespec birth = FromStatxTimestamp(sx.stx_btime);
    memcpy(reinterpret_cast<char*>(sb) + kBirthOffset, &birth, sizeof(birth));
  }
}

// One statx call for the record, with the birth time where there is one.
// Where statx is refused outright (a kernel or sandbox that does not let it
// through) the C library's call answers, without a birth time.
template <typename Fallback>
int StatusWithBirthTime(int dirfd,
                        const char* path,
                        int flags,
                        struct stat* sb,
                        Fallback fallback) {
  struct statx sx;
  // stat, lstat and fstat never trigger an automount; neither does this.
  if (statx(dirfd, path, flags | AT_NO_AUTOMOUNT,
            STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    if (errno == ENOSYS || errno == EPERM)
      return fallback();
    return -1;
  }
  FillRecord(sx, sb);
  return 0;
}

}  // namespace

int Stat(const char* path, struct stat* sb) {
  return StatusWithBirthTime(AT_FDCWD, path, 0, sb,
                             [&] { return stat(path, sb); });
}

int Lstat(const char* path, struct stat* sb) {
  return StatusWithBirthTime(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, sb,
                             [&] { return lstat(path, sb); });
}

int Fstat(int fd, struct stat* sb) {
  // With an empty path statx describes the descriptor itself; a negative one
  // would name the working directory (AT_FDCWD) instead of failing.
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  return StatusWithBirthTime(fd, "", AT_EMPTY_PATH, sb,
                             [&] { return fstat(fd, sb); });
}

struct timespec BirthTimespec(const struct stat& sb) {
  struct timespec birth;
  memcpy(&birth, reinterpret_cast<const char*>(&sb) + kBirthOffset,
         sizeof(birth));
  return birth;
}

}  // namespace compat
