// Queries about the running macOS system.
//
//   if (base::mac::MacOSMinorVersion() >= 12) ...  // macOS 10.12 or later
#ifndef BASE_MAC_MAC_UTIL_H_
#define BASE_MAC_MAC_UTIL_H_

namespace base {
namespace mac {

// The minor version of macOS (15 for 10.15): the Darwin major version minus
// 4, computed once. A kernel that is not Darwin 6 or later ends the process.
int MacOSMinorVersion();

}  // namespace mac
}  // namespace base

#endif  // BASE_MAC_MAC_UTIL_H_
