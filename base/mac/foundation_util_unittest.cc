#include "base/mac/foundation_util.h"

#include <string>

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include "base/files/file_path.h"

namespace base {
namespace mac {
namespace {

TEST(FoundationUtilTest, BaseBundleIDDefaultsAndOverrides) {
  EXPECT_STREQ("org.velmoran.Velmoran", BaseBundleID());

  std::string id = "com.example.Tool";
  SetBaseBundleID(id.c_str());
  id = "changed";  // The identifier is a copy.
  EXPECT_STREQ("com.example.Tool", BaseBundleID());
  SetBaseBundleID(BaseBundleID());  // Setting the stored text keeps it.
  EXPECT_STREQ("com.example.Tool", BaseBundleID());

  SetBaseBundleID(nullptr);
  EXPECT_STREQ("org.velmoran.Velmoran", BaseBundleID());
}

TEST(FoundationUtilTest, NSStringToFilePathTakesTheFileSystemForm) {
  EXPECT_EQ(FilePath(), NSStringToFilePath(nullptr));

  struct {
    std::string utf8;
    const char* expected;
  } const kCases[] = {
      {"", ""},
      {"/tmp/", "/tmp/"},
      // The file system stores the decomposed form: e and a combining acute.
      {"/Users/Ren\xc3\xa9", "/Users/Rene\xcc\x81"},
      {std::string("/a\0b", 4), "/a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    CFStringRef string = CFStringCreateWithBytesNoCopy(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(c.utf8.data()),
        static_cast<CFIndex>(c.utf8.size()), kCFStringEncodingUTF8, false,
        kCFAllocatorNull);
    ASSERT_NE(nullptr, string);
    // An NSString is the Core Foundation string itself.
    EXPECT_EQ(FilePath(c.expected),
              NSStringToFilePath(reinterpret_cast<NSString*>(
                  const_cast<__CFString*>(string))));
    CFRelease(string);
  }
}

}  // namespace
}  // namespace mac
}  // namespace base
