// The macOS extended-attribute calls over Linux's, in the "user."
// namespace. Made through the system calls themselves: the C library's
// functions of the same names take other arguments.

#include <sys/xattr.h>

#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/eintr.h"

namespace {

constexpr char kUserPrefix[] = "user.";
constexpr size_t kUserPrefixLength = sizeof(kUserPrefix) - 1;

// Linux's flags for set: create 1, replace 2.
constexpr int kLinuxCreate = 1;
constexpr int kLinuxReplace = 2;

constexpr int kKnownOptions = XATTR_NOFOLLOW | XATTR_CREATE | XATTR_REPLACE;

// The Linux name, or false (errno set) for a name or options the calls
// refuse.
bool Translate(const char* name,
               uint32_t position,
               int options,
               std::string* linux_name) {
  // A non-zero position is refused, and so is an option bit outside the known three. These checks
  // come before any system call, so a bad name on a missing path gives EINVAL, not ENOENT.
  if (!name || position != 0 || (options & ~kKnownOptions)) {
    errno = EINVAL;
    return false;
  }
  const size_t length = strlen(name);
  if (length == 0) {
    errno = EINVAL;
    return false;
  }
  // The limit applies to the caller's name, before the prefix is added; a name of exactly
  // XATTR_MAXNAMELEN bytes passes.
  if (length > XATTR_MAXNAMELEN) {
    errno = ENAMETOOLONG;
    return false;
  }
  *linux_name = kUserPrefix;
  // A name that already starts with the prefix gets it a second time: "user.x" is stored as
  // "user.user.x", and a listing strips one prefix to give "user.x" back.
  linux_name->append(name, length);
  return true;
}

// Maps bit by bit, because the macOS option values are not Linux's and XATTR_NOFOLLOW must not
// reach the flags argument. XATTR_CREATE | XATTR_NOFOLLOW gives 1; neither create nor replace
// gives 0, which sets the attribute whether or not it exists.
int SetFlags(int options) {
  int flags = 0;
  if (options & XATTR_CREATE)
    flags |= kLinuxCreate;
  if (options & XATTR_REPLACE)
    flags |= kLinuxReplace;
  return flags;
}

// Keeps the user names of a Linux list, without their prefix.
ssize_t UserNames(const std::vector<char>& all,
                  size_t all_size,
                  char* namebuf,
                  size_t size) {
  std::string names;
  for (size_t at = 0; at < all_size;) {
    const char* name = all.data() + at;
    const size_t length = strnlen(name, all_size - at);
    // Strictly longer, so that a bare prefix does not become an empty name. From
    // "user.a\0security.b\0" the first entry, 6 bytes long, yields "a\0"; the walk then moves to
    // offset 7 and skips the second.
    if (length > kUserPrefixLength &&
        strncmp(name, kUserPrefix, kUserPrefixLength) == 0) {
      names.append(name + kUserPrefixLength, length - kUserPrefixLength);
      names.push_back('\0');
    }
    at += length + 1;
  }
  // Without a buffer, the answer is the space the stripped names need, terminators included,
  // whatever `size` says. Linux's own total can be larger, as it counts prefixes and other
  // namespaces.
  if (!namebuf)
    return static_cast<ssize_t>(names.size());
  if (names.size() > size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(namebuf, names.data(), names.size());
  return static_cast<ssize_t>(names.size());
}

// The whole Linux list through `list` (path or descriptor form).
template <typename List>
ssize_t ListUserNames(List list, char* namebuf, size_t size) {
  for (;;) {
    const long needed =
        compat::internal::RetryOnEintr([&] { return list(nullptr, 0); });
    if (needed < 0)
      return -1;
    // The extra byte keeps the buffer from being empty: given a size of 0, Linux would answer the
    // second call with a length instead of a list, and an attribute added in between would make
    // `got` count bytes that were never written.
    std::vector<char> all(static_cast<size_t>(needed) + 1);
    const long got = compat::internal::RetryOnEintr(
        [&] { return list(all.data(), all.size()); });
    if (got < 0 && errno == ERANGE)
      continue;  // It grew meanwhile.
    if (got < 0)
      return -1;
    return UserNames(all, static_cast<size_t>(got), namebuf, size);
  }
}

}  // namespace

ssize_t getxattr(const char* path,
                 const char* name,
                 void* value,
                 size_t size,
                 uint32_t position,
                 int options) {
  std::string linux_name;
  if (!Translate(name, position, options, &linux_name))
    return -1;
  const long call = options & XATTR_NOFOLLOW ? SYS_lgetxattr : SYS_getxattr;
  return compat::internal::RetryOnEintr([&] {
    // Linux reports the length alone when the size is 0, so a null value overrides whatever size
    // the caller passed.
    return syscall(call, path, linux_name.c_str(), value, value ? size : 0);
  });
}

ssize_t fgetxattr(int fd,
                  const char* name,
                  void* value,
                  size_t size,
                  uint32_t position,
                  int options) {
  std::string linux_name;
  // A descriptor refers to a file already opened, so there is no link left to follow and
  // XATTR_NOFOLLOW has no effect here.
  if (!Translate(name, position, options & ~XATTR_NOFOLLOW, &linux_name))
    return -1;
  return compat::internal::RetryOnEintr([&] {
    return syscall(SYS_fgetxattr, fd, linux_name.c_str(), value,
                   value ? size : 0);
  });
}

int setxattr(const char* path,
             const char* name,
             const void* value,
             size_t size,
             uint32_t position,
             int options) {
  std::string linux_name;
  if (!Translate(name, position, options, &linux_name))
    return -1;
  const long call = options & XATTR_NOFOLLOW ? SYS_lsetxattr : SYS_setxattr;
  return static_cast<int>(compat::internal::RetryOnEintr([&] {
    return syscall(call, path, linux_name.c_str(), value, size,
                   SetFlags(options));
  }));
}

int fsetxattr(int fd,
              const char* name,
              const void* value,
              size_t size,
              uint32_t position,
              int options) {
  std::string linux_name;
  if (!Translate(name, position, options & ~XATTR_NOFOLLOW, &linux_name))
    return -1;
  return static_cast<int>(compat::internal::RetryOnEintr([&] {
    return syscall(SYS_fsetxattr, fd, linux_name.c_str(), value, size,
                   SetFlags(options));
  }));
}

int removexattr(const char* path, const char* name, int options) {
  std::string linux_name;
  // Create and replace mean nothing to a removal and are dropped before the check, while an
  // unknown bit still fails with EINVAL.
  if (!Translate(name, 0, options & ~(XATTR_CREATE | XATTR_REPLACE),
                 &linux_name)) {
    return -1;
  }
  const long call =
      options & XATTR_NOFOLLOW ? SYS_lremovexattr : SYS_removexattr;
  return static_cast<int>(compat::internal::RetryOnEintr(
      [&] { return syscall(call, path, linux_name.c_str()); }));
}

int fremovexattr(int fd, const char* name, int options) {
  std::string linux_name;
  if (!Translate(name, 0, 0, &linux_name))
    return -1;
  return static_cast<int>(compat::internal::RetryOnEintr(
      [&] { return syscall(SYS_fremovexattr, fd, linux_name.c_str()); }));
}

ssize_t listxattr(const char* path, char* namebuf, size_t size, int options) {
  const long call = options & XATTR_NOFOLLOW ? SYS_llistxattr : SYS_listxattr;
  return ListUserNames(
      [&](char* list, size_t list_size) {
        return syscall(call, path, list, list_size);
      },
      namebuf, size);
}

ssize_t flistxattr(int fd, char* namebuf, size_t size, int options) {
  return ListUserNames(
      [&](char* list, size_t list_size) {
        return syscall(SYS_flistxattr, fd, list, list_size);
      },
      namebuf, size);
}
