// Conversions between the system's own string type (Core Foundation
// strings) and the foundation's texts.
//
//   std::string id = base::SysCFStringRefToUTF8(CFBundleGetIdentifier(b));
#ifndef BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
#define BASE_STRINGS_SYS_STRING_CONVERSIONS_H_

#include <string>

#include "base/strings/string_piece.h"

// Declared as Core Foundation declares it, so that callers need not include
// Core Foundation.
typedef const struct __CFString* CFStringRef;

namespace base {

// The UTF-8 bytes of a Core Foundation string; empty for an empty string,
// and empty when no character of it converts.
std::string SysCFStringRefToUTF8(CFStringRef ref);

// UTF-8 text as wide text (32-bit code units), converted by the system;
// empty when the text is not valid UTF-8.
std::wstring SysUTF8ToWide(StringPiece utf8);

}  // namespace base

#endif  // BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
