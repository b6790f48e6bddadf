// The parts of FilePath that ask the system for its Unicode rules: the
// decomposed form HFS Plus stores, case-insensitive comparison and display
// text.
#include "base/files/file_path.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "base/strings/sys_string_conversions.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

// A string object over the bytes of `text`, which must outlive it; null when
// the bytes are not UTF-8.
CFStringRef CreateStringNoCopy(StringPiece text) {
  return CFStringCreateWithBytesNoCopy(
      nullptr, reinterpret_cast<const UInt8*>(text.data()),
      static_cast<CFIndex>(text.length()), kCFStringEncodingUTF8, false,
      kCFAllocatorNull);
}

}  // namespace

string16 FilePath::AsDisplayText16() const {
  return WideToUTF16(SysUTF8ToWide(path_));
}

// static
FilePath::StringType FilePath::GetHFSDecomposedForm(StringPieceType string) {
  FilePath::StringType result;
  CFStringRef cfstring = CreateStringNoCopy(string);
  if (!cfstring)
    return result;

  const CFIndex length =
      CFStringGetMaximumSizeOfFileSystemRepresentation(cfstring);
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length));
    if (CFStringGetFileSystemRepresentation(cfstring, buffer.data(), length)) {
      // The representation is NUL-terminated inside the buffer.
      result.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    }
  }
  CFRelease(cfstring);
  return result;
}

// static
int FilePath::CompareIgnoreCase(StringPieceType string1,
                                StringPieceType string2) {
  // Quick checks for empty strings.
  if (string1.empty())
    return string2.empty() ? 0 : -1;
  if (string2.empty())
    return 1;

  const FilePath::StringType hfs1 = GetHFSDecomposedForm(string1);
  const FilePath::StringType hfs2 = GetHFSDecomposedForm(string2);

  // GetHFSDecomposedForm() fails for text that is not UTF-8.
  if (!hfs1.empty() && !hfs2.empty())
    return HFSFastUnicodeCompare(hfs1, hfs2);

  int result;
  CFStringRef cfstring1 = CreateStringNoCopy(string1);
  CFStringRef cfstring2 = CreateStringNoCopy(string2);
  if (cfstring1 && cfstring2) {
    result = static_cast<int>(
        CFStringCompare(cfstring1, cfstring2, kCFCompareCaseInsensitive));
  } else {
    // Without string objects fall back to the bytes of the common length.
    const int compare = memcmp(string1.data(), string2.data(),
                               std::min(string1.length(), string2.length()));
    result = compare < 0 ? -1 : (compare > 0 ? 1 : 0);
  }
  if (cfstring1)
    CFRelease(cfstring1);
  if (cfstring2)
    CFRelease(cfstring2);
  return result;
}

}  // namespace base
