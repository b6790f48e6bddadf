/*
 * Checks the system string conversions in both directions, including text outside ASCII, embedded
 * NULs and malformed input. It also checks ownership: which strings the caller must release and
 * which belong to an autorelease pool.
 */
#include "base/strings/sys_string_conversions.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include "base/mac/foundation_util.h"
#include "base/mac/scoped_nsautorelease_pool.h"

namespace base {
namespace {

TEST(SysStringConversionsTest, CFStringRefToUTF8AndUTF16) {
  // The last text mixes UTF-8 sequences of two, three and four bytes; the four-byte one becomes a
  // surrogate pair in UTF-16.
  const char* const kTexts[] = {
      "",
      "org.example.App",
      "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80",
  };
  // Matched to kTexts by index, so both arrays must keep the same order and length.
  const string16 kTexts16[] = {u"", u"org.example.App",
                               u"h\u00e9llo \u20ac \U0001F600"};
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    SCOPED_TRACE(kTexts[i]);
    CFStringRef string =
        CFStringCreateWithCString(nullptr, kTexts[i], kCFStringEncodingUTF8);
    ASSERT_NE(nullptr, string);
    EXPECT_EQ(kTexts[i], SysCFStringRefToUTF8(string));
    EXPECT_EQ(kTexts16[i], SysCFStringRefToUTF16(string));
    CFRelease(string);
  }
}

TEST(SysStringConversionsTest, WideAndUTF8) {
  EXPECT_EQ(L"", SysUTF8ToWide(""));
  EXPECT_EQ(L"abc", SysUTF8ToWide("abc"));
  // Wide units are 32 bits, so U+1F600 is one unit here, not a pair: six bytes become three units.
  EXPECT_EQ(std::wstring(L"h\u00E9\U0001F600"),
            SysUTF8ToWide("h\xC3\xA9\xF0\x9F\x98\x80"));
  // The explicit length carries the text past its NUL; a bare literal would end at "a".
  EXPECT_EQ(std::wstring(L"a\0b", 3), SysUTF8ToWide(StringPiece("a\0b", 3)));
  // Bytes that are not UTF-8 give nothing.
  EXPECT_EQ(L"", SysUTF8ToWide("ok\xFF"));

  EXPECT_EQ("", SysWideToUTF8(L""));
  EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80",
            SysWideToUTF8(std::wstring(L"h\u00E9\U0001F600")));
  EXPECT_EQ(std::string("a\0b", 3), SysWideToUTF8(std::wstring(L"a\0b", 3)));
  // A unit that is no character (a surrogate, or above U+10FFFF) gives
  // nothing.
  EXPECT_EQ("",
            SysWideToUTF8(std::wstring{L'a', static_cast<wchar_t>(0xD800)}));
  EXPECT_EQ("", SysWideToUTF8(std::wstring{static_cast<wchar_t>(0x110000)}));
}

TEST(SysStringConversionsTest, StringObjectsFromText) {
  // Empty text gives the shared constant empty string, which the caller may
  // release like any other.
  CFStringRef empty = SysUTF8ToCFStringRef("");
  // Compares pointers, not contents: both functions must return the same object.
  EXPECT_EQ(empty, SysUTF16ToCFStringRef(u""));
  EXPECT_EQ(0, CFStringGetLength(empty));
  // One release for each of the two calls above. The object must remain usable afterwards, which
  // the next call checks.
  CFRelease(empty);
  CFRelease(empty);
  EXPECT_EQ(0, CFStringGetLength(SysUTF8ToCFStringRef("")));

  CFStringRef from8 = SysUTF8ToCFStringRef("h\xc3\xa9");
  CFStringRef from16 = SysUTF16ToCFStringRef(u"h\u00e9");
  ASSERT_NE(nullptr, from8);
  ASSERT_NE(nullptr, from16);
  // Equal contents show that the UTF-8 and UTF-16 routes decode to the same characters.
  EXPECT_TRUE(CFEqual(from8, from16));
  EXPECT_EQ(1, CFGetRetainCount(from8));  // Owned by the caller.
  CFRelease(from8);
  CFRelease(from16);
  EXPECT_EQ(nullptr, SysUTF8ToCFStringRef("\xff"));

  // The pool must exist before the strings are made, so that their pending releases land in it and
  // run when it leaves scope.
  mac::ScopedNSAutoreleasePool pool;
  NSString* ns8 = SysUTF8ToNSString("h\xc3\xa9");
  NSString* ns16 = SysUTF16ToNSString(u"h\u00e9");
  EXPECT_EQ("h\xc3\xa9", SysNSStringToUTF8(ns8));
  EXPECT_EQ(u"h\u00e9", SysNSStringToUTF16(ns16));
  EXPECT_EQ("", SysNSStringToUTF8(nullptr));
  EXPECT_EQ(u"", SysNSStringToUTF16(nullptr));
  // Autoreleased: the pool holds the only reference.
  EXPECT_EQ(1, CFGetRetainCount(mac::NSToCFCast(ns8)));
}

}  // namespace
}  // namespace base
