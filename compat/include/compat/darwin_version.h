// The one place where the platform layer answers for the kernel itself.
//
// The system learns the macOS version from the kernel's name and release
// as uname reports them ("Darwin", "19.6.0" for macOS 10.15). On another
// kernel the function that reads them calls compat::Uname instead, which
// answers as the Darwin kernel this layer stands in for:
//
//   struct utsname info;
//   int rv = compat::Uname(&info);  // sysname "Darwin", release "19.0.0"
//
// Darwin 19 unless a test chose another version with
// compat::SetDarwinMajorVersion before the system first asked.
#ifndef COMPAT_DARWIN_VERSION_H_
#define COMPAT_DARWIN_VERSION_H_

#include <sys/utsname.h>

namespace compat {

// The Darwin major version reported when no test set one.
inline constexpr int kDefaultDarwinMajorVersion = 19;

// uname with the kernel name "Darwin" and the release "<major>.0.0"; the
// other fields are the running kernel's. 0 on success, -1 with errno set.
int Uname(struct utsname* info);

// The Darwin major version Uname reports from now on.
void SetDarwinMajorVersion(int major);
int DarwinMajorVersion();

}  // namespace compat

#endif  // COMPAT_DARWIN_VERSION_H_
