// NSString's methods, answered by Core Foundation strings.

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/cf_string.h"
#include "internal/foundation_classes.h"
#include "internal/foundation_support.h"

namespace compat::internal {
namespace {

// The downcast is unchecked, so self must be a string object.
CFStringRef AsString(id self) {
  return static_cast<CFStringRef>(static_cast<ObjectHeader*>(self));
}

// The view borrows the string's storage and must not be used after the string is gone.
std::u16string_view Units(id self) {
  return UnitsOf(AsString(self));
}

// Counts UTF-16 units, not characters: U+1F600 is a surrogate pair and counts as 2.
NSUInteger StringLength(id self, SEL) {
  return Units(self).size();
}

const char* StringUTF8String(id self, SEL) {
  return CachedUTF8Of(AsString(self));
}

// The bytes live in an autoreleased data object, as the platform's do.
const char* StringFileSystemRepresentation(id self, SEL) {
  CFStringRef string = AsString(self);
  // An upper limit that has room for the terminator, not the exact length. The vector starts out
  // zeroed, so the bytes after the text stay zero when the whole buffer is copied below.
  const CFIndex size = CFStringGetMaximumSizeOfFileSystemRepresentation(string);
  if (size <= 0)
    return nullptr;
  std::vector<char> buffer(static_cast<size_t>(size));
  if (!CFStringGetFileSystemRepresentation(string, buffer.data(), size))
    return nullptr;
  // The local buffer ends with this function, so the result has to point into the copy.
  id data = Autoreleased(CFDataCreate(
      nullptr, reinterpret_cast<const UInt8*>(buffer.data()), size));
  return reinterpret_cast<const char*>(
      CFDataGetBytePtr(reinterpret_cast<CFDataRef>(data)));
}

// "~" and "~/..." become the home directory; "~name/..." that user's.
id StringByExpandingTildeInPath(id self, SEL) {
  const std::string path = UTF8Of(AsString(self));
  // Nothing to expand, so the same string is returned. The retain balances the release that the
  // pool will make later; the failure paths below do the same.
  if (path.empty() || path[0] != '~')
    return Autoreleased(CFRetain(AsString(self)));
  // In "~guest/docs" the slash is at 6, so user is the 5 characters from 1, "guest", and rest is
  // "/docs". For "~" and "~/docs" user is empty, which selects the current home directory.
  const size_t slash = path.find('/');
  const std::string user = path.substr(
      1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (user.empty()) {
    NSString* directory = NSHomeDirectory();
    if (!directory)
      return Autoreleased(CFRetain(AsString(self)));
    home = UTF8Of(AsString(directory));
  } else {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    // An unknown user is not an error for getpwnam_r: it returns 0 and leaves result null, so both
    // must be tested.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(),
                   &result) != 0 ||
        !result || !result->pw_dir) {
      return Autoreleased(CFRetain(AsString(self)));
    }
    // pw_dir points into buffer, so the text is copied before the buffer goes out of scope.
    home = result->pw_dir;
  }
  const std::string rest =
      slash == std::string::npos ? std::string() : path.substr(slash);
  // Avoids a doubled slash: "/home/guest/" and "/docs" give "/home/guest/docs". A home of just "/"
  // is left whole.
  if (home.size() > 1 && home.back() == '/' && !rest.empty())
    home.pop_back();
  return AutoreleasedString(home + rest);
}

BOOL StringHasSuffix(id self, SEL, id suffix) {
  if (!suffix)
    return NO;
  const std::u16string_view text = Units(self);
  const std::u16string_view end = Units(suffix);
  // The length test must precede the subtraction, which is unsigned and would wrap for a suffix
  // longer than the text. An empty suffix answers NO.
  return !end.empty() && text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

BOOL StringHasPrefix(id self, SEL, id prefix) {
  if (!prefix)
    return NO;
  const std::u16string_view text = Units(self);
  const std::u16string_view start = Units(prefix);
  // substr stops at the end of the text, so a longer prefix simply compares unequal and needs no
  // length test. An empty prefix answers NO.
  return !start.empty() && text.substr(0, start.size()) == start;
}

// Compares unit by unit without normalizing, so a precomposed accented letter differs from the
// letter followed by a combining accent.
BOOL StringIsEqualToString(id self, SEL, id other) {
  return other && Units(self) == Units(other);
}

// YES when the text, after white space, a sign and zeros, starts with Y,
// y, T, t or a digit 1 to 9.
BOOL StringBoolValue(id self, SEL) {
  const std::u16string_view text = Units(self);
  // "  -007" skips two blanks, the sign and two zeros, then finds 7 and answers YES. "0x1" stops
  // at x and answers NO, and "+00" runs out of text and answers NO.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' ||
                             text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  while (i < text.size() && text[i] == '0')
    ++i;
  if (i == text.size())
    return NO;
  const char16_t c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

id StringSelf(id self, SEL) {
  return self;
}

// The caller of copy owns a reference, so the same string is retained and returned instead of
// duplicated.
id StringCopy(id self, SEL) {
  RetainObject(HeaderOf(self));
  return self;
}

id StringWithUTF8String(id, SEL, const char* text) {
  // Null must be caught first, because a string_view cannot be built from a null pointer.
  return text ? AutoreleasedString(text) : nil;
}

}  // namespace

void LoadStringMethods() {
  Class string = &g_ns_string_class.cls;
  AddMethod(string, "length", StringLength);
  AddMethod(string, "UTF8String", StringUTF8String);
  AddMethod(string, "fileSystemRepresentation", StringFileSystemRepresentation);
  AddMethod(string, "stringByExpandingTildeInPath",
            StringByExpandingTildeInPath);
  AddMethod(string, "hasSuffix:", StringHasSuffix);
  AddMethod(string, "hasPrefix:", StringHasPrefix);
  AddMethod(string, "isEqualToString:", StringIsEqualToString);
  AddMethod(string, "boolValue", StringBoolValue);
  AddMethod(string, "description", StringSelf);
  AddMethod(string, "copy", StringCopy);
  AddMethod(&g_cf_string_class.cls, "description", StringSelf);
  AddMethod(&g_ns_string_class.meta,
            "stringWithUTF8String:", StringWithUTF8String);
}

// Hands the new string's reference to the autorelease pool, so a caller that wants to keep the
// string must retain it.
id AutoreleasedString(std::string_view utf8) {
  return Autoreleased(NewStringFromUTF8(utf8));
}

}  // namespace compat::internal
