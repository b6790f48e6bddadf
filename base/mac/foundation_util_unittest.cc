#include "base/mac/foundation_util.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreText/CoreText.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/mac/objc_message.h"
#include "base/mac/scoped_nsautorelease_pool.h"
#include "base/strings/sys_string_conversions.h"
#include "base/test/scoped_environment_variable.h"

extern char** environ;

namespace base {
namespace mac {
namespace {

// What the tests autorelease goes with their pool.
class FoundationUtilTest : public testing::Test {
 private:
  ScopedNSAutoreleasePool pool_;
};

std::string Streamed(auto value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST_F(FoundationUtilTest, BaseBundleIDDefaultsAndOverrides) {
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

TEST_F(FoundationUtilTest, NSStringToFilePathTakesTheFileSystemForm) {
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
    EXPECT_EQ(FilePath(c.expected), NSStringToFilePath(CFToNSCast(string)));
    CFRelease(string);
  }
}

TEST_F(FoundationUtilTest, PathsAndURLsWithNonASCIINames) {
  const FilePath path("/Users/Ren\xc3\xa9/\xe6\x97\xa5 1.txt");
  NSString* string = FilePathToNSString(path);
  ASSERT_NE(nullptr, string);
  EXPECT_EQ(path.value(), SysNSStringToUTF8(string));
  EXPECT_EQ(nullptr, FilePathToNSString(FilePath()));
  EXPECT_EQ(nullptr, FilePathToNSString(FilePath("/bad\xff")));

  NSURL* url = FilePathToNSURL(path);
  ASSERT_NE(nullptr, url);
  EXPECT_EQ(
      "file:///Users/Ren%C3%A9/%E6%97%A5%201.txt",
      SysNSStringToUTF8(static_cast<NSString*>(Send(url, "absoluteString"))));
  EXPECT_EQ(nullptr, FilePathToNSURL(FilePath("/bad\xff")));

  CFURLRef cf_url = FilePathToCFURL(path);
  ASSERT_NE(nullptr, cf_url);
  EXPECT_EQ("file:///Users/Ren%C3%A9/%E6%97%A5%201.txt",
            SysCFStringRefToUTF8(CFURLGetString(cf_url)));
  EXPECT_FALSE(CFURLHasDirectoryPath(cf_url));
  CFRelease(cf_url);
  // Even an existing directory is not marked as one.
  cf_url = FilePathToCFURL(FilePath("/tmp"));
  EXPECT_EQ("file:///tmp", SysCFStringRefToUTF8(CFURLGetString(cf_url)));
  CFRelease(cf_url);
  EXPECT_EQ(nullptr, FilePathToCFURL(FilePath("/bad\xff")));
}

TEST_F(FoundationUtilTest, GetAppBundlePath) {
  struct {
    const char* executable;
    const char* bundle;
  } const kCases[] = {
      {"", ""},
      {"/", ""},
      {"/usr/bin/foo", ""},
      {"/Applications/Foo.app/Contents/MacOS/Foo", "/Applications/Foo.app"},
      {"/Applications/Foo.app", "/Applications/Foo.app"},
      {"/Applications/Foo.app/Contents/Inner.app/x", "/Applications/Foo.app"},
      {"Foo.app/Contents/MacOS/Foo", "Foo.app"},
      {"Foo.app", "Foo.app"},
      {"dir/Foo.app/x", "dir/Foo.app"},
      // ".app" alone is not longer than four characters.
      {"/x/.app/y", ""},
      {"/x/.app/Bar.app/y", "/x/.app/Bar.app"},
      {"/x/Foo.apps/y", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(FilePath(c.bundle), GetAppBundlePath(FilePath(c.executable)));
  }
}

TEST_F(FoundationUtilTest, SearchPathDirectories) {
  ScopedEnvironmentVariable home("HOME", "/home/someone");
  FilePath path("untouched");
  EXPECT_TRUE(GetUserDirectory(NSLibraryDirectory, &path));
  EXPECT_EQ(FilePath("/home/someone/Library"), path);  // Tilde expanded.
  EXPECT_TRUE(GetLocalDirectory(NSApplicationSupportDirectory, &path));
  EXPECT_EQ(FilePath("/Library/Application Support"), path);
  EXPECT_TRUE(GetSearchPathDirectory(
      NSCachesDirectory,
      static_cast<NSSearchPathDomainMask>(NSLocalDomainMask | NSUserDomainMask),
      &path));
  EXPECT_EQ(FilePath("/home/someone/Library/Caches"), path);  // User first.
  EXPECT_EQ(FilePath("/home/someone/Library"), GetUserLibraryPath());

  // No documents directory outside the user domain: false, output untouched.
  path = FilePath("untouched");
  EXPECT_FALSE(GetLocalDirectory(NSDocumentDirectory, &path));
  EXPECT_EQ(FilePath("untouched"), path);
}

TEST_F(FoundationUtilTest, ObjectsAreRetainedAndReleased) {
  id object = Send(ObjCClass("NSObject"), "new");
  NSObjectRetain(object);
  EXPECT_EQ(2u, Send<NSUInteger()>(object, "retainCount"));
  NSObjectRelease(object);
  EXPECT_EQ(1u, Send<NSUInteger()>(object, "retainCount"));
  NSObjectRelease(object);
  NSObjectRetain(nullptr);  // Messages to nil do nothing.
  NSObjectRelease(nullptr);
}

TEST_F(FoundationUtilTest, BridgingCastsReturnTheSameObject) {
  CFStringRef string = CFSTR("bridged");
  NSString* ns_string = CFToNSCast(string);
  EXPECT_EQ(static_cast<const void*>(string),
            static_cast<const void*>(ns_string));
  EXPECT_EQ(string, NSToCFCast(ns_string));
  EXPECT_EQ(7u, Send<NSUInteger()>(ns_string, "length"));

  CFMutableArrayRef array =
      CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  NSMutableArray* ns_array = CFToNSCast(array);
  Send<void(id)>(ns_array, "addObject:", ns_string);
  EXPECT_EQ(1, CFArrayGetCount(array));
  EXPECT_EQ(static_cast<CFArrayRef>(array),
            NSToCFCast(static_cast<NSArray*>(ns_array)));
  CFRelease(array);
}

TEST_F(FoundationUtilTest, CastsTestTheTypeIdentifier) {
  const int one = 1;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &one);
  CFStringRef string = CFSTR("text");
  CFArrayRef array = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
  const UInt8 byte = 7;
  CFDataRef data = CFDataCreate(nullptr, &byte, 1);

  EXPECT_EQ(nullptr, CFCast<CFStringRef>(nullptr));
  EXPECT_EQ(nullptr, CFCast<CFStringRef>(number));
  EXPECT_EQ(string, CFCast<CFStringRef>(string));
  EXPECT_EQ(string, CFCastStrict<CFStringRef>(string));
  EXPECT_EQ(number, CFCast<CFNumberRef>(number));
  EXPECT_EQ(nullptr, CFCast<CFNumberRef>(kCFBooleanTrue));
  EXPECT_EQ(kCFBooleanTrue, CFCast<CFBooleanRef>(kCFBooleanTrue));
  EXPECT_EQ(kCFNull, CFCast<CFNullRef>(kCFNull));
  EXPECT_EQ(array, CFCast<CFArrayRef>(array));
  EXPECT_EQ(nullptr, CFCast<CFDictionaryRef>(array));
  EXPECT_EQ(data, CFCast<CFDataRef>(data));
  // Types no object here has refuse every object.
  for (CFTypeRef object :
       {static_cast<CFTypeRef>(number), static_cast<CFTypeRef>(string),
        static_cast<CFTypeRef>(array)}) {
    EXPECT_EQ(nullptr, CFCast<CGColorRef>(object));
    EXPECT_EQ(nullptr, CFCast<CTRunRef>(object));
    EXPECT_EQ(nullptr, CFCast<CTFontDescriptorRef>(object));
    EXPECT_EQ(nullptr, CFCast<SecKeyRef>(object));
    EXPECT_EQ(nullptr, CFCast<SecACLRef>(object));
    EXPECT_EQ(nullptr, CFCast<SecTrustedApplicationRef>(object));
    EXPECT_EQ(nullptr, CFCast<CFSetRef>(object));
    EXPECT_EQ(nullptr, CFCast<CFBagRef>(object));
    EXPECT_EQ(nullptr, CFCast<CFUUIDRef>(object));
    EXPECT_EQ(nullptr, CFCast<CFURLRef>(object));
    EXPECT_EQ(nullptr, CFCast<CFDateRef>(object));
    EXPECT_EQ(nullptr, CFCast<CTFontRef>(object));
  }

  // A font is also an AppKit font object, of NSFont or a subclass.
  Class font_class =
      objc_allocateClassPair(objc_getClass("NSFont"), "ProbeFont", 0);
  objc_registerClassPair(font_class);
  id font = Send(reinterpret_cast<id>(font_class), "new");
  id plain = Send(ObjCClass("NSObject"), "new");
  EXPECT_EQ(static_cast<const void*>(font), CFCast<CTFontRef>(font));
  EXPECT_EQ(static_cast<const void*>(font), CFCastStrict<CTFontRef>(font));
  EXPECT_EQ(nullptr, CFCast<CTFontRef>(plain));
  EXPECT_EQ(nullptr, CFCast<CFStringRef>(font));
  Send<void()>(font, "release");
  Send<void()>(plain, "release");
  for (CFTypeRef object :
       {static_cast<CFTypeRef>(number), static_cast<CFTypeRef>(array),
        static_cast<CFTypeRef>(data)})
    CFRelease(object);
}

TEST_F(FoundationUtilTest, TypeNamesAreFixed) {
  EXPECT_EQ("CFArray", TypeNameForCFType(CFArrayRef()));
  EXPECT_EQ("CFBag", TypeNameForCFType(CFBagRef()));
  EXPECT_EQ("CFBoolean", TypeNameForCFType(CFBooleanRef()));
  EXPECT_EQ("CFData", TypeNameForCFType(CFDataRef()));
  EXPECT_EQ("CFDate", TypeNameForCFType(CFDateRef()));
  EXPECT_EQ("CFDictionary", TypeNameForCFType(CFDictionaryRef()));
  EXPECT_EQ("CFNull", TypeNameForCFType(CFNullRef()));
  EXPECT_EQ("CFNumber", TypeNameForCFType(CFNumberRef()));
  EXPECT_EQ("CFSet", TypeNameForCFType(CFSetRef()));
  EXPECT_EQ("CFString", TypeNameForCFType(CFStringRef()));
  EXPECT_EQ("CFURL", TypeNameForCFType(CFURLRef()));
  EXPECT_EQ("CFUUID", TypeNameForCFType(CFUUIDRef()));
  EXPECT_EQ("CGColor", TypeNameForCFType(CGColorRef()));
  EXPECT_EQ("CTFont", TypeNameForCFType(CTFontRef()));
  EXPECT_EQ("CTRun", TypeNameForCFType(CTRunRef()));
  EXPECT_EQ("SecCertificate", TypeNameForCFType(SecCertificateRef()));
  EXPECT_EQ("SecKey", TypeNameForCFType(SecKeyRef()));
  EXPECT_EQ("SecPolicy", TypeNameForCFType(SecPolicyRef()));
}

TEST_F(FoundationUtilTest, CFRangeToNSRangeRefusesWhatDoesNotFit) {
  struct {
    CFRange range;
    bool fits;
  } const kCases[] = {
      {{1, 2}, true},
      {{0, 0}, true},
      {{-1, 2}, false},
      {{1, -2}, false},
      {{CFIndex{1} << 62, CFIndex{1} << 62}, false},  // The sum overflows.
      {{LONG_MAX, 0}, true},
      {{LONG_MAX, 1}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.range.location);
    NSRange out = {99, 99};
    EXPECT_EQ(c.fits, CFRangeToNSRange(c.range, &out));
    if (c.fits) {
      EXPECT_EQ(static_cast<NSUInteger>(c.range.location), out.location);
      EXPECT_EQ(static_cast<NSUInteger>(c.range.length), out.length);
    } else {
      EXPECT_EQ(99u, out.location);  // Untouched.
      EXPECT_EQ(99u, out.length);
    }
  }
}

TEST_F(FoundationUtilTest, GetValueFromDictionaryErrorMessage) {
  const int one = 1;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &one);
  EXPECT_EQ(
      "Expected value for key Size to be CFString but it was CFNumber "
      "instead",
      GetValueFromDictionaryErrorMessage(CFSTR("Size"), "CFString", number));
  EXPECT_EQ(
      "Expected value for key K to be CFArray but it was CFBoolean "
      "instead",
      GetValueFromDictionaryErrorMessage(CFSTR("K"), "CFArray",
                                         kCFBooleanFalse));
  CFRelease(number);
}

TEST_F(FoundationUtilTest, StreamOutputForLogMessages) {
  EXPECT_EQ("h\xc3\xa9llo", Streamed(CFSTR("h\xc3\xa9llo")));
  EXPECT_EQ("h\xc3\xa9llo", Streamed(CFToNSCast(CFSTR("h\xc3\xa9llo"))));
  EXPECT_EQ("(nil)", Streamed(static_cast<id>(nullptr)));
  EXPECT_EQ("(nil)", Streamed(static_cast<NSString*>(nullptr)));
  EXPECT_EQ("{2, 5}", Streamed(CFRangeMake(2, 5)));
  EXPECT_EQ("{2, 5}", Streamed(NSMakeRange(2, 5)));
  EXPECT_EQ("drain", Streamed(sel_registerName("drain")));
  EXPECT_EQ("{1.5, -2}", Streamed(NSMakePoint(1.5, -2)));
  EXPECT_EQ("{3, 4}", Streamed(NSMakeSize(3, 4)));
  EXPECT_EQ("{{1, 2}, {3, 4.25}}", Streamed(NSMakeRect(1, 2, 3, 4.25)));
  const int seven = 7;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &seven);
  EXPECT_EQ("7", Streamed(static_cast<id>(CFToNSCast(number))));
  CFRelease(number);

  CFErrorRef bare = CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr);
  EXPECT_EQ(
      "Code: 2 Domain: NSPOSIXErrorDomain Desc: The operation "
      "couldn\u2019t be completed. (NSPOSIXErrorDomain error 2.)",
      Streamed(bare));
  CFRelease(bare);
  CFMutableDictionaryRef info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(info, kCFErrorDescriptionKey, CFSTR("gone"));
  CFDictionarySetValue(info, kCFErrorLocalizedDescriptionKey,
                       CFSTR("It is gone."));
  CFErrorRef described = CFErrorCreate(nullptr, CFSTR("d"), -1, info);
  EXPECT_EQ("Code: -1 Domain: d Desc: It is gone.(gone)", Streamed(described));
  CFRelease(described);
  CFRelease(info);
}

TEST_F(FoundationUtilTest, OverridesAndTheBundleCheck) {
  ScopedTestDir dir;
  const FilePath app = dir.path().Append("Outer.app");
  const FilePath framework = dir.path().Append("Framework");
  ASSERT_TRUE(std::filesystem::create_directories(
      framework.Append("Contents/Resources").value()));
  ASSERT_TRUE(std::filesystem::create_directories(app.value()));
  WriteTestFile(framework.Append("Contents/Resources/strings.txt"), "x");

  // Unbundled: the main bundle is this test's directory.
  const FilePath main_path = MainBundlePath();
  EXPECT_EQ(FilePath(ExecutablePath()).DirName(), main_path);
  EXPECT_EQ(main_path, OuterBundlePath());
  EXPECT_EQ(main_path, FrameworkBundlePath());
  ClearAmIBundledCache();
  EXPECT_FALSE(AmIBundled());

  SetOverrideOuterBundlePath(app);
  EXPECT_EQ(app, OuterBundlePath());
  // The first answer is kept until the cache is cleared.
  EXPECT_FALSE(AmIBundled());
  ClearAmIBundledCache();
  EXPECT_TRUE(AmIBundled());
  SetOverrideAmIBundled(false);
  EXPECT_TRUE(AmIBundled());
  ClearAmIBundledCache();
  EXPECT_FALSE(AmIBundled());

  EXPECT_EQ(FilePath(), PathForFrameworkBundleResource(CFSTR("strings.txt")));
  SetOverrideFrameworkBundlePath(framework);
  EXPECT_EQ(framework, FrameworkBundlePath());
  EXPECT_EQ(framework.Append("Contents/Resources/strings.txt"),
            PathForFrameworkBundleResource(CFSTR("strings.txt")));
  EXPECT_EQ(FilePath(), PathForFrameworkBundleResource(CFSTR("missing")));

  // A bundle object as the override; the same again changes nothing; nil
  // returns to the main bundle. A path without a bundle stores nil.
  NSBundle* outer = OuterBundle();
  SetOverrideFrameworkBundle(outer);
  SetOverrideFrameworkBundle(outer);
  EXPECT_EQ(app, FrameworkBundlePath());
  SetOverrideFrameworkBundle(nullptr);
  EXPECT_EQ(main_path, FrameworkBundlePath());
  SetOverrideOuterBundlePath(dir.path().Append("Missing.app"));
  EXPECT_EQ(main_path, OuterBundlePath());
  SetOverrideOuterBundle(nullptr);
}

TEST_F(FoundationUtilTest, AnUnbundledProcessHasNoPackageInformation) {
  EXPECT_FALSE(IsBackgroundOnlyProcess());
  EXPECT_EQ(0x3F3F3F3Fu, CreatorCodeForApplication());  // '????'
  EXPECT_EQ(0x3F3F3F3Fu, CreatorCodeForCFBundleRef(CFBundleGetMainBundle()));
}

// Runs only in a copy of this binary inside an application bundle (below).
TEST_F(FoundationUtilTest, DISABLED_AnswersAsABundledApplication) {
  const FilePath bundle(getenv("RX_EXPECTED_BUNDLE"));
  EXPECT_EQ(bundle, MainBundlePath());
  EXPECT_EQ(bundle, GetAppBundlePath(FilePath(ExecutablePath())));
  EXPECT_TRUE(AmIBundled());
  EXPECT_TRUE(IsBackgroundOnlyProcess());
  EXPECT_EQ(0x50524245u, CreatorCodeForApplication());  // 'PRBE'
  EXPECT_EQ(
      "org.example.Probe",
      SysCFStringRefToUTF8(CFBundleGetIdentifier(CFBundleGetMainBundle())));
  // Tells the parent that this test, and not an empty selection, ran.
  WriteTestFile(bundle.Append("ran"), "");
}

TEST(FoundationUtilBundledTest, ABundledApplicationKnowsItsBundle) {
  ScopedTestDir dir;
  const FilePath app = dir.path().Append("Probe.app");
  ASSERT_TRUE(std::filesystem::create_directories(
      app.Append("Contents/MacOS").value()));
  WriteTestFile(app.Append("Contents/Info.plist"),
                "<plist><dict><key>CFBundleIdentifier</key>"
                "<string>org.example.Probe</string>"
                "<key>LSUIElement</key><true/></dict></plist>");
  WriteTestFile(app.Append("Contents/PkgInfo"), "APPLPRBE");
  const FilePath executable = app.Append("Contents/MacOS/probe");
  std::filesystem::copy_file(ExecutablePath(), executable.value());
  ASSERT_EQ(0, chmod(executable.value().c_str(), 0755));

  ScopedEnvironmentVariable expected("RX_EXPECTED_BUNDLE", app.value().c_str());
  std::string filter =
      "--gtest_filter=FoundationUtilTest.DISABLED_AnswersAsABundledApplication";
  char* argv[] = {const_cast<char*>(executable.value().c_str()), filter.data(),
                  const_cast<char*>("--gtest_also_run_disabled_tests"),
                  nullptr};
  pid_t child;
  ASSERT_EQ(0, posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the bundled copy failed; its output is above";
  EXPECT_TRUE(std::filesystem::exists(app.Append("ran").value()));
}

}  // namespace
}  // namespace mac
}  // namespace base
