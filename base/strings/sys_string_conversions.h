// Conversions between the foundation's texts (UTF-8, UTF-16, wide) and the
// system's own string types (Core Foundation strings, and the Foundation
// strings bridged to them), done by the system's converters.
//
//   std::string id = base::SysCFStringRefToUTF8(CFBundleGetIdentifier(b));
//   CFStringRef name = base::SysUTF8ToCFStringRef("org.example");  // owned
//   NSString* text = base::SysUTF8ToNSString(utf8);   // autoreleased
#ifndef BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
#define BASE_STRINGS_SYS_STRING_CONVERSIONS_H_

#include <string>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

// Declared as Core Foundation declares it, so that callers need not include
// Core Foundation.
typedef const struct __CFString* CFStringRef;
class NSString;

namespace base {

// Wide text (32-bit units) as UTF-8, converted by the system; empty for
// empty text and when the units are not all characters.
std::string SysWideToUTF8(const std::wstring& wide);

// UTF-8 text as wide text; empty for empty text and when the text is not
// valid UTF-8.
std::wstring SysUTF8ToWide(StringPiece utf8);

// A new string (the caller releases it) from UTF-8 or UTF-16 text; the
// shared constant empty string for empty text (which may be released like
// any other); null when the text is not valid UTF-8.
CFStringRef SysUTF8ToCFStringRef(StringPiece utf8);
CFStringRef SysUTF16ToCFStringRef(StringPiece16 utf16);

// The same strings as Foundation strings, autoreleased.
NSString* SysUTF8ToNSString(StringPiece utf8);
NSString* SysUTF16ToNSString(StringPiece16 utf16);

// The string's UTF-8 bytes or UTF-16 units; empty for an empty string, and
// empty when no character of it converts.
std::string SysCFStringRefToUTF8(CFStringRef ref);
string16 SysCFStringRefToUTF16(CFStringRef ref);

// The same for Foundation strings; empty for nil.
std::string SysNSStringToUTF8(NSString* ref);
string16 SysNSStringToUTF16(NSString* ref);

}  // namespace base

#endif  // BASE_STRINGS_SYS_STRING_CONVERSIONS_H_
