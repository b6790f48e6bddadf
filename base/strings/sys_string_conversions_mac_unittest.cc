#include "base/strings/sys_string_conversions.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SysStringConversionsTest, CFStringRefToUTF8) {
  const char* const kTexts[] = {
      "", "org.example.App", "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80",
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

}  // namespace
}  // namespace base
