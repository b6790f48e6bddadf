// Conversions between the system's own string type (Core Foundation
// strings) and the foundation's texts.
//
//   std::string id = base::SysCFStringRefToUTF8(CFBundleGetIdentifier(b));
#ifndef BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
#define BASE_STRINGS_SYS_STRING_CONVERSIONS_H_

#include <string>

// Declared as Core Foundation declares it, so that callers need not include
// Core Foundation.
typedef const struct __CFString* CFStringRef;

namespace base {

// The UTF-8 bytes of a Core Foundation string; empty for an empty string,
// and empty when no character of it converts.
std::string SysCFStringRefToUTF8(CFStringRef ref);

}  // namespace base

#endif  // BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
