/*
 * Moves text between standard strings and Core Foundation strings, leaving the transcoding to the
 * system. One template reads a string object out in a requested encoding and another builds an
 * object from raw units. The direct UTF-8 and wide conversions wrap their input in a temporary
 * object and read that back in the other encoding. The 16-bit and 32-bit encodings name
 * little-endian order explicitly, so no byte-order mark is expected or written. Failures come back
 * as an empty result or a null object.
 */
#include "base/strings/sys_string_conversions.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <stddef.h>

#include <vector>

#include "base/mac/foundation_util.h"
#include "base/mac/objc_message.h"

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
  // With no buffer this pass only measures: out_size receives the bytes needed. A loss byte of 0
  // makes conversion stop at the first character that has no form in the encoding, so what
  // precedes it is still returned.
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

  // The explicit count keeps embedded NULs and leaves the spare zero unit out.
  return StringType(out_buffer.data(), elements - 1);
}

// A string made without copying from `in` in `in_encoding`, converted to
// `out_encoding`; empty when the string cannot be made.
template <typename OutStringType, typename InStringType>
OutStringType StringToStringWithEncodingsNoCopy(const InStringType& in,
                                                CFStringEncoding in_encoding,
                                                CFStringEncoding out_encoding) {
  if (in.empty())
    return OutStringType();
  using InChar = typename InStringType::value_type;
  // The null deallocator stops Core Foundation from freeing bytes that `in` owns. The object may
  // refer to those bytes, so it must not outlive `in`; it is released below before returning.
  CFStringRef cfstring = CFStringCreateWithBytesNoCopy(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(in.data()),
      static_cast<CFIndex>(in.size() * sizeof(InChar)), in_encoding, false,
      kCFAllocatorNull);
  if (!cfstring)
    return OutStringType();
  OutStringType out =
      CFStringToStringWithEncoding<OutStringType>(cfstring, out_encoding);
  CFRelease(cfstring);
  return out;
}

// A non-null result is the caller's to release. The size is passed in bytes, hence the
// multiplication by the unit size.
template <typename StringType>
CFStringRef StringToCFStringWithEncoding(const StringType& in,
                                         CFStringEncoding encoding) {
  if (in.empty())
    return CFSTR("");
  using Char = typename StringType::value_type;
  return CFStringCreateWithBytes(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(in.data()),
      static_cast<CFIndex>(in.size() * sizeof(Char)), encoding, false);
}

// Hands the caller's reference to the current autorelease pool, so the result must not be released
// again.
NSString* Autoreleased(CFStringRef string) {
  return static_cast<NSString*>(
      mac::Send(mac::CFToNSCast(string), "autorelease"));
}

}  // namespace

std::string SysWideToUTF8(const std::wstring& wide) {
  // The UTF-32 encoding reads four bytes per unit, so a 16-bit wchar_t would be misread.
  static_assert(sizeof(wchar_t) == 4, "wide text has 32-bit units");
  return StringToStringWithEncodingsNoCopy<std::string>(
      wide, kCFStringEncodingUTF32LE, kCFStringEncodingUTF8);
}

std::wstring SysUTF8ToWide(StringPiece utf8) {
  return StringToStringWithEncodingsNoCopy<std::wstring>(
      utf8, kCFStringEncodingUTF8, kCFStringEncodingUTF32LE);
}

CFStringRef SysUTF8ToCFStringRef(StringPiece utf8) {
  return StringToCFStringWithEncoding(utf8, kCFStringEncodingUTF8);
}

CFStringRef SysUTF16ToCFStringRef(StringPiece16 utf16) {
  return StringToCFStringWithEncoding(utf16, kCFStringEncodingUTF16LE);
}

NSString* SysUTF8ToNSString(StringPiece utf8) {
  return Autoreleased(SysUTF8ToCFStringRef(utf8));
}

NSString* SysUTF16ToNSString(StringPiece16 utf16) {
  return Autoreleased(SysUTF16ToCFStringRef(utf16));
}

// ref must not be null: its length is read without a test.
std::string SysCFStringRefToUTF8(CFStringRef ref) {
  return CFStringToStringWithEncoding<std::string>(ref, kCFStringEncodingUTF8);
}

string16 SysCFStringRefToUTF16(CFStringRef ref) {
  return CFStringToStringWithEncoding<string16>(ref, kCFStringEncodingUTF16LE);
}

// Nil is answered here because the Core Foundation form needs a real string.
std::string SysNSStringToUTF8(NSString* ref) {
  return ref ? SysCFStringRefToUTF8(mac::NSToCFCast(ref)) : std::string();
}

string16 SysNSStringToUTF16(NSString* ref) {
  return ref ? SysCFStringRefToUTF16(mac::NSToCFCast(ref)) : string16();
}

}  // namespace base
