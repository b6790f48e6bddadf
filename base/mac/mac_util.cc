#include "base/mac/mac_util.h"

#include <string.h>
#include <sys/utsname.h>

#include "base/check.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_piece.h"

#if !defined(__APPLE__)
#include <compat/darwin_version.h>
#endif

namespace base {
namespace mac {
namespace {

// The major version of the Darwin kernel, 0 when it cannot be told.
int DarwinMajorVersion() {
  struct utsname uname_info;
#if defined(__APPLE__)
  int rv = uname(&uname_info);
#else
  // Elsewhere the platform layer answers for the Darwin kernel it stands in
  // for.
  int rv = compat::Uname(&uname_info);
#endif
  if (rv != 0 || strcmp(uname_info.sysname, "Darwin") != 0)
    return 0;

  const char* dot = strchr(uname_info.release, '.');
  if (!dot)
    return 0;
  int darwin_major_version = 0;
  if (!StringToInt(StringPiece(uname_info.release,
                               static_cast<size_t>(dot - uname_info.release)),
                   &darwin_major_version)) {
    return 0;
  }
  return darwin_major_version;
}

}  // namespace

int MacOSMinorVersion() {
  static const int minor_version = [] {
    int darwin_major_version = DarwinMajorVersion();
    CHECK(darwin_major_version >= 6);
    return darwin_major_version - 4;
  }();
  return minor_version;
}

}  // namespace mac
}  // namespace base
