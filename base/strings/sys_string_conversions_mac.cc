#include "base/strings/sys_string_conversions.h"

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>

#include <vector>

namespace base {

namespace {

// The whole string in `encoding`, whose units are `Char`s. Sizes are
// CFIndex (64 bits) throughout, so strings of 2 GiB and more convert.
template <typename StringType>
StringType CFStringToStringWithEncoding(CFStringRef cfstring,
                                        CFStringEncoding encoding) {
  using Char = typename StringType::value_type;
  const CFIndex length = CFStringGetLength(cfstring);
  if (length == 0)
    return StringType();

  const CFRange whole_string = CFRangeMake(0, length);
  CFIndex out_size = 0;
  CFIndex converted = CFStringGetBytes(cfstring, whole_string, encoding,
                                       /*lossByte=*/0,
                                       /*isExternalRepresentation=*/false,
                                       nullptr, 0, &out_size);
  if (converted == 0 || out_size <= 0)
    return StringType();

  // One more unit, which stays zero, for the terminator.
  const size_t elements = static_cast<size_t>(out_size) / sizeof(Char) + 1;
  std::vector<Char> out_buffer(elements);
  converted = CFStringGetBytes(cfstring, whole_string, encoding,
                               /*lossByte=*/0,
                               /*isExternalRepresentation=*/false,
                               reinterpret_cast<UInt8*>(out_buffer.data()),
                               out_size, nullptr);
  if (converted == 0)
    return StringType();

  return StringType(out_buffer.data(), elements - 1);
}

}  // namespace

std::string SysCFStringRefToUTF8(CFStringRef ref) {
  return CFStringToStringWithEncoding<std::string>(ref, kCFStringEncodingUTF8);
}

std::wstring SysUTF8ToWide(StringPiece utf8) {
  if (utf8.empty())
    return std::wstring();
  CFStringRef cfstring = CFStringCreateWithBytesNoCopy(
      nullptr, reinterpret_cast<const UInt8*>(utf8.data()),
      static_cast<CFIndex>(utf8.length()), kCFStringEncodingUTF8, false,
      kCFAllocatorNull);
  if (!cfstring)
    return std::wstring();
  static_assert(sizeof(wchar_t) == 4, "wide text has 32-bit units");
  std::wstring wide = CFStringToStringWithEncoding<std::wstring>(
      cfstring, kCFStringEncodingUTF32LE);
  CFRelease(cfstring);
  return wide;
}

}  // namespace base
