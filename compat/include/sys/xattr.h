// Extended attributes with the macOS calls (C++ only): names as macOS
// gives them ("com.apple.quarantine"), an offset argument, and options.
//
//   if (removexattr(path, "com.apple.quarantine", 0) != 0 && errno != ENOATTR)
//     ...
//
// On Linux every name lives in the "user." namespace, so the attributes are
// real ones on the file (kept by the file system, seen by other programs
// with that prefix); a file system that keeps no user attributes fails
// with ENOTSUP. Only offset 0 exists (no resource forks). This header
// stands in for the C library's sys/xattr.h, whose calls have other
// arguments and other option values.
#ifndef COMPAT_SYS_XATTR_H_
#define COMPAT_SYS_XATTR_H_

#ifdef __cplusplus

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// The attribute does not exist (macOS's name for the error).
#ifndef ENOATTR
#define ENOATTR ENODATA
#endif

// Options.
#define XATTR_NOFOLLOW 0x0001  // Of the link itself, not what it names.
#define XATTR_CREATE 0x0002    // Fail with EEXIST when it exists.
#define XATTR_REPLACE 0x0004   // Fail with ENOATTR when it does not.

#define XATTR_MAXNAMELEN 127

ssize_t getxattr(const char* path,
                 const char* name,
                 void* value,
                 size_t size,
                 uint32_t position,
                 int options);
ssize_t fgetxattr(int fd,
                  const char* name,
                  void* value,
                  size_t size,
                  uint32_t position,
                  int options);
int setxattr(const char* path,
             const char* name,
             const void* value,
             size_t size,
             uint32_t position,
             int options);
int fsetxattr(int fd,
              const char* name,
              const void* value,
              size_t size,
              uint32_t position,
              int options);
int removexattr(const char* path, const char* name, int options);
int fremovexattr(int fd, const char* name, int options);
// The names, each NUL-terminated, or with a null buffer the size needed.
ssize_t listxattr(const char* path, char* namebuf, size_t size, int options);
ssize_t flistxattr(int fd, char* namebuf, size_t size, int options);

#endif  // __cplusplus

#endif  // COMPAT_SYS_XATTR_H_
