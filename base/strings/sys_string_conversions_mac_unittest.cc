#include "base/strings/sys_string_conversions.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SysStringConversionsTest, CFStringRefToUTF8) {
  const char* const kTexts[] = {
      "",
      "org.example.App",
      "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    CFStringRef string =
        CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    ASSERT_NE(nullptr, string);
    EXPECT_EQ(text, SysCFStringRefToUTF8(string));
    CFRelease(string);
  }
}

TEST(SysStringConversionsTest, UTF8ToWide) {
  EXPECT_EQ(L"", SysUTF8ToWide(""));
  EXPECT_EQ(L"abc", SysUTF8ToWide("abc"));
  EXPECT_EQ(std::wstring(L"h\u00E9\U0001F600"),
            SysUTF8ToWide("h\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(std::wstring(L"a\0b", 3), SysUTF8ToWide(StringPiece("a\0b", 3)));
  // Bytes that are not UTF-8 give nothing.
  EXPECT_EQ(L"", SysUTF8ToWide("ok\xFF"));
}

}  // namespace
}  // namespace base
