/*
 * Checks the Foundation layer as a caller sees it: the C functions are called directly, the
 * classes through messages sent by name. Text turns returned strings into std::string for
 * comparison, with markers for nil and for failed conversion. The functions read HOME and TMPDIR
 * at each call, so tests set them through scoped variables. Tests that handle autoreleased objects
 * run in a fixture that holds a pool, and the last one makes a pool per round.
 */
#include <Foundation/Foundation.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include "compat/darwin_version.h"
#include "compat/test_util.h"

namespace {

using compat::ClassNamed;
using compat::ScopedEnvironmentVariable;
using compat::ScopedTempDir;
using compat::Send;

// Goes through the file system's form, in which accented letters come back decomposed; expected
// texts passed through here should be ASCII or already in that form.
std::string Text(NSString* string) {
  if (!string)
    return "(nil)";
  CFStringRef cf_string = reinterpret_cast<CFStringRef>(string);
  // Sized for the longest possible conversion, terminating null included, so a failure means
  // unconvertible text and not lack of room.
  std::vector<char> buffer(
      CFStringGetMaximumSizeOfFileSystemRepresentation(cf_string));
  if (!CFStringGetFileSystemRepresentation(cf_string, buffer.data(),
                                           buffer.size())) {
    return "(unconvertible)";
  }
  return buffer.data();
}

TEST(FoundationTest, TemporaryDirectoryFromTheEnvironmentOrTmp) {
  // A slash is added only where it is missing, and an empty variable counts the same as an unset
  // one.
  struct {
    const char* tmpdir;
    const char* expected;
  } const kCases[] = {
      {"/var/scratch", "/var/scratch/"},
      {"/var/scratch/", "/var/scratch/"},
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  for (const auto& c : kCases) {
    // A null pointer cannot be printed as a trace, so the unset case gets a label of its own.
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnvironmentVariable tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(c.expected, Text(NSTemporaryDirectory()));
  }

  // The caller does not own the string: asking again hands out the same
  // object, still valid.
  ScopedEnvironmentVariable tmpdir("TMPDIR", "/var/scratch");
  NSString* first = NSTemporaryDirectory();
  EXPECT_EQ(first, NSTemporaryDirectory());
  // The 12 characters of "/var/scratch" and the added slash.
  EXPECT_EQ(13, CFStringGetLength(reinterpret_cast<CFStringRef>(first)));
}

TEST(FoundationTest, HomeDirectoryFromTheEnvironmentOrTheUserDatabase) {
  {
    // The inner scope ends this setting before the second half of the test, where HOME must be
    // unset.
    ScopedEnvironmentVariable home("HOME", "/home/someone");
    EXPECT_EQ("/home/someone", Text(NSHomeDirectory()));
  }
  const struct passwd* entry = getpwuid(getuid());
  if (!entry || !entry->pw_dir || !*entry->pw_dir)
    GTEST_SKIP() << "the user database has no home directory for this user";
  // getpwuid returns shared storage that a later lookup may overwrite, so the text is copied
  // before NSHomeDirectory makes its own.
  const std::string expected = entry->pw_dir;
  ScopedEnvironmentVariable home("HOME", nullptr);
  EXPECT_EQ(expected, Text(NSHomeDirectory()));
}

TEST(FoundationTest, TextThatIsNotUTF8GivesNil) {
  // The byte 0xff cannot occur in UTF-8, so no string can be made and the function returns null
  // instead of a damaged path.
  ScopedEnvironmentVariable tmpdir("TMPDIR", "/tmp/\xff");
  EXPECT_EQ(nullptr, NSTemporaryDirectory());
}

id String(const char* text) {
  return Send(ClassNamed("NSString"), "stringWithUTF8String:", text);
}

std::string Description(id object) {
  return Text(static_cast<NSString*>(Send(object, "description")));
}

// Every test runs inside a pool, so that what it autoreleases is released.
class FoundationObjectsTest : public testing::Test {
 private:
  compat::ScopedPool pool_;
};

TEST_F(FoundationObjectsTest, StringsAnswerNSStringMessages) {
  id string = String("/Users/Ren\xc3\xa9.app");
  EXPECT_TRUE(Send<BOOL>(string, "isKindOfClass:", objc_getClass("NSString")));
  // "/Users/" has 7 units, "René" 4 and ".app" 4. The UTF-8 text is one byte longer, since é takes
  // two bytes there.
  EXPECT_EQ(15u, Send<NSUInteger>(string, "length"));  // UTF-16 units.
  EXPECT_STREQ("/Users/Ren\xc3\xa9.app",
               Send<const char*>(string, "UTF8String"));
  // The file system's form is decomposed.
  EXPECT_STREQ("/Users/Rene\xcc\x81.app",
               Send<const char*>(string, "fileSystemRepresentation"));
  EXPECT_TRUE(Send<BOOL>(string, "hasSuffix:", String(".app")));
  // Unlike the C++ library's test, an empty suffix does not count as one.
  EXPECT_FALSE(Send<BOOL>(string, "hasSuffix:", String("")));
  EXPECT_TRUE(Send<BOOL>(string, "hasPrefix:", String("/Users")));
  EXPECT_TRUE(
      Send<BOOL>(string, "isEqualToString:", String("/Users/Ren\xc3\xa9.app")));
  // A string describes itself: the very same object comes back, not a copy.
  EXPECT_EQ(string, Send(string, "description"));
  EXPECT_EQ(nil, String("\xff"));

  // Leading spaces, a sign and leading zeros are passed over; a following Y, T or digit from 1 to
  // 9 means YES. "-007" thus reaches 7 and is YES, while "+00" has nothing left and is NO.
  struct {
    const char* text;
    BOOL expected;
  } const kBools[] = {{"YES", YES}, {"  true", YES}, {"1", YES}, {"-007", YES},
                      {"0", NO},    {"no", NO},      {"", NO},   {"+00", NO}};
  for (const auto& c : kBools) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, Send<BOOL>(String(c.text), "boolValue"));
  }

  // The trailing slash matters: "~/x" must join with a single slash, while "~" alone gives HOME
  // exactly as it is set.
  ScopedEnvironmentVariable home("HOME", "/home/someone/");
  EXPECT_EQ("/home/someone/x",
            Text(static_cast<NSString*>(
                Send(String("~/x"), "stringByExpandingTildeInPath"))));
  EXPECT_EQ("/home/someone/",
            Text(static_cast<NSString*>(
                Send(String("~"), "stringByExpandingTildeInPath"))));
  // A tilde counts only at the start of the path.
  EXPECT_EQ("/a/~b", Text(static_cast<NSString*>(Send(
                         String("/a/~b"), "stringByExpandingTildeInPath"))));
  // A name unknown to the user database leaves the whole path as it was.
  EXPECT_EQ("~nosuchuser12345/x",
            Text(static_cast<NSString*>(Send(String("~nosuchuser12345/x"),
                                             "stringByExpandingTildeInPath"))));
}

TEST_F(FoundationObjectsTest, CollectionsAndNumbers) {
  id array = Send(ClassNamed("NSArray"), "arrayWithObject:", String("one"));
  EXPECT_EQ(1u, Send<NSUInteger>(array, "count"));
  EXPECT_EQ("one", Text(static_cast<NSString*>(
                       Send<id>(array, "objectAtIndex:", NSUInteger{0}))));
  // Descriptions put each element on a line of its own, indented by four spaces.
  EXPECT_EQ("(\n    one\n)", Description(array));
  // One past the last valid index ends the process with a message. The death test runs the call in
  // a child process, so the array here lives on.
  EXPECT_DEATH(Send<id>(array, "objectAtIndex:", NSUInteger{1}),
               "index beyond bounds");

  id dictionary = Send(ClassNamed("NSDictionary"), "dictionary");
  id number = Send<id>(ClassNamed("NSNumber"), "numberWithInt:", 7);
  // The dictionary was asked of NSDictionary and still accepts changes, in keeping with a concrete
  // class that derives from NSMutableDictionary.
  Send<void>(dictionary, "setObject:forKey:", number, String("seven"));
  // The key string is made anew for the lookup, so keys match by content; the value comes back as
  // the same object that went in.
  EXPECT_EQ(number, Send<id>(dictionary, "objectForKey:", String("seven")));
  EXPECT_EQ(nil, Send<id>(dictionary, "objectForKey:", String("eight")));
  EXPECT_EQ("{\n    seven = 7;\n}", Description(dictionary));
  Send<void>(dictionary, "removeObjectForKey:", String("seven"));
  EXPECT_EQ(0u, Send<NSUInteger>(dictionary, "count"));

  EXPECT_EQ(7, Send<int>(number, "intValue"));
  EXPECT_TRUE(Send<BOOL>(number, "boolValue"));
  EXPECT_EQ(7.0, Send<double>(number, "doubleValue"));
  id real = Send<id>(ClassNamed("NSNumber"), "numberWithDouble:", 0.1);
  // The shortest text that reads back as the same double, without the digits of its binary
  // rounding error.
  EXPECT_EQ("0.1", Description(real));
  // Booleans are the two shared constants, and NSNumbers too.
  id yes = Send<id>(ClassNamed("NSNumber"), "numberWithBool:", YES);
  // Compares pointers: numberWithBool: must return the constant itself. The casts are needed
  // because Core Foundation declares its constants as pointers to const.
  EXPECT_EQ(reinterpret_cast<id>(const_cast<__CFBoolean*>(kCFBooleanTrue)),
            yes);
  EXPECT_TRUE(Send<BOOL>(yes, "isKindOfClass:", objc_getClass("NSNumber")));
  EXPECT_EQ(1, Send<int>(yes, "intValue"));
  EXPECT_EQ(reinterpret_cast<id>(const_cast<__CFNull*>(kCFNull)),
            Send(ClassNamed("NSNull"), "null"));
}

TEST_F(FoundationObjectsTest, URLsOfPathsKnowDirectories) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The file has to exist before its URL is made, because fileURLWithPath: is not told whether the
  // path is a directory and has to look at the disk.
  const std::string file = dir.Write("a file", "x");
  id directory_url = Send<id>(ClassNamed("NSURL"),
                              "fileURLWithPath:", String(dir.path().c_str()));
  // An existing directory gets a trailing slash that the given path did not have; the file's URL
  // further down gets none.
  EXPECT_EQ(
      "file://" + dir.path() + "/",
      Text(static_cast<NSString*>(Send(directory_url, "absoluteString"))));
  id file_url =
      Send<id>(ClassNamed("NSURL"), "fileURLWithPath:", String(file.c_str()));
  EXPECT_EQ("file://" + dir.path() + "/a%20file",
            Text(static_cast<NSString*>(Send(file_url, "absoluteString"))));
  // The space is escaped as %20 in the absolute string only; the path gives it back as it was.
  EXPECT_EQ(file, Text(static_cast<NSString*>(Send(file_url, "path"))));
  EXPECT_STREQ(file.c_str(),
               Send<const char*>(file_url, "fileSystemRepresentation"));
  EXPECT_TRUE(Send<BOOL>(file_url, "isFileURL"));
  // Here the caller states that the path is no directory; the URL must equal the one for which
  // this was found out from the disk.
  id same = Send<id>(ClassNamed("NSURL"),
                     "fileURLWithPath:isDirectory:", String(file.c_str()), NO);
  EXPECT_TRUE(Send<BOOL>(file_url, "isEqual:", same));
  EXPECT_FALSE(Send<BOOL>(file_url, "isEqual:", directory_url));
}

TEST_F(FoundationObjectsTest, BundlesOfDirectories) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Two layouts are set up: Probe.app keeps its property list and resources under Contents, while
  // Flat has its files at the top and no property list.
  dir.Write("Probe.app/Contents/Info.plist",
            "<dict><key>CFBundleIdentifier</key><string>org.example.P</string>"
            "<key>LSUIElement</key><true/></dict>");
  dir.Write("Probe.app/Contents/Resources/icon.png", "");
  dir.Write("Flat/data.txt", "");
  const std::string app = dir.path() + "/Probe.app";
  id bundle =
      Send<id>(ClassNamed("NSBundle"), "bundleWithPath:", String(app.c_str()));
  ASSERT_NE(nil, bundle);
  // One object per directory.
  EXPECT_EQ(bundle, Send<id>(ClassNamed("NSBundle"),
                             "bundleWithPath:", String((app + "/").c_str())));
  EXPECT_EQ(app, Text(static_cast<NSString*>(Send(bundle, "bundlePath"))));
  EXPECT_EQ("org.example.P",
            Text(static_cast<NSString*>(Send(bundle, "bundleIdentifier"))));
  id info = Send(bundle, "infoDictionary");
  // The property list's <true/> arrives as an object that answers boolValue.
  EXPECT_TRUE(Send<BOOL>(Send<id>(info, "objectForKey:", String("LSUIElement")),
                         "boolValue"));
  EXPECT_EQ(
      app + "/Contents/Resources/icon.png",
      Text(static_cast<NSString*>(Send<id>(
          bundle, "pathForResource:ofType:", String("icon"), String("png")))));
  // With a nil type the name has to be the complete file name: "icon" does not find icon.png,
  // while "data.txt" below is found.
  EXPECT_EQ(nil,
            Send<id>(bundle, "pathForResource:ofType:", String("icon"), nil));
  id flat = Send<id>(ClassNamed("NSBundle"),
                     "bundleWithPath:", String((dir.path() + "/Flat").c_str()));
  EXPECT_EQ(dir.path() + "/Flat/data.txt",
            Text(static_cast<NSString*>(Send<id>(
                flat, "pathForResource:ofType:", String("data.txt"), nil))));
  // A path without a directory gives nil, not an empty bundle.
  EXPECT_EQ(nil, Send<id>(ClassNamed("NSBundle"), "bundleWithPath:",
                          String((dir.path() + "/Missing").c_str())));
  EXPECT_NE(nil, Send(ClassNamed("NSBundle"), "mainBundle"));
}

TEST_F(FoundationObjectsTest, SearchPathsFollowTheMacOSLayout) {
  ScopedEnvironmentVariable home("HOME", "/home/someone");
  // Expected paths are joined with "|" in the order user, local, network, system, and "" stands
  // for no paths. NSDocumentDirectory has a user path only, so the local domain finds none; 1000
  // matches no directory at all.
  struct {
    NSSearchPathDirectory directory;
    NSSearchPathDomainMask domains;
    BOOL expand;
    const char* expected;
  } const kCases[] = {
      {NSLibraryDirectory, NSUserDomainMask, YES, "/home/someone/Library"},
      {NSLibraryDirectory, NSUserDomainMask, NO, "~/Library"},
      {NSLibraryDirectory, NSAllDomainsMask, YES,
       "/home/someone/Library|/Library|/Network/Library|/System/Library"},
      {NSApplicationSupportDirectory, NSLocalDomainMask, YES,
       "/Library/Application Support"},
      {NSCachesDirectory, NSUserDomainMask, YES,
       "/home/someone/Library/Caches"},
      {NSDocumentDirectory, NSLocalDomainMask, YES, ""},
      {NSUserDirectory, NSLocalDomainMask, YES, "/Users"},
      {NSAllLibrariesDirectory, NSLocalDomainMask, YES, "/Library|/Developer"},
      {static_cast<NSSearchPathDirectory>(1000), NSAllDomainsMask, YES, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    NSArray* paths =
        NSSearchPathForDirectoriesInDomains(c.directory, c.domains, c.expand);
    std::string joined;
    for (NSUInteger i = 0; i < Send<NSUInteger>(paths, "count"); ++i) {
      // The separator goes before each path but the first, so a single path compares without one.
      joined +=
          (i ? "|" : "") +
          Text(static_cast<NSString*>(Send<id>(paths, "objectAtIndex:", i)));
    }
    EXPECT_EQ(c.expected, joined);
  }
}

TEST_F(FoundationObjectsTest, TextsOfValues) {
  // ~0ul is the largest unsigned value; it must not appear as -1.
  EXPECT_EQ("{3, 18446744073709551615}",
            Text(NSStringFromRange(NSMakeRange(3, ~0ul))));
  EXPECT_EQ("drain", Text(NSStringFromSelector(sel_registerName("drain"))));
  EXPECT_EQ(nullptr, NSStringFromSelector(nullptr));
  EXPECT_EQ("{1.5, -2}", Text(NSStringFromPoint(NSMakePoint(1.5, -2))));
  // 300 checks that a whole number is written out and not left as 3e+02.
  EXPECT_EQ("{0.1, 300}", Text(NSStringFromSize(NSMakeSize(0.1, 300))));
  // 1e100 has far more than 17 digits before the point, so it keeps its exponent.
  EXPECT_EQ("{{0, 0}, {1e+100, 0.25}}",
            Text(NSStringFromRect(NSMakeRect(0, 0, 1e100, 0.25))));
}

TEST(FoundationProcessInfoTest, VersionStringFollowsTheDarwinVersion) {
  // Up to 19 the version is 10 followed by the Darwin number less 4, so 15 gives 10.11; from 20 on
  // it is the number less 9, so 20 gives 11.0. The cases 19 and 20 lie on either side of the
  // change.
  struct {
    int darwin;
    const char* expected;
  } const kCases[] = {{15, "Version 10.11"},
                      {19, "Version 10.15"},
                      {20, "Version 11.0"},
                      {21, "Version 12.0"}};
  // The setting holds for the whole process, so it is saved here and put back at the end; the
  // checks between are non-fatal, so a mismatch does not skip that.
  const int before = compat::DarwinMajorVersion();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.darwin);
    compat::SetDarwinMajorVersion(c.darwin);
    // This test has no fixture, so each round makes its own pool; the version text is copied out
    // by Text before the pool drains.
    id pool = Send(objc_alloc(objc_getClass("NSAutoreleasePool")), "init");
    id info = Send(ClassNamed("NSProcessInfo"), "processInfo");
    EXPECT_EQ(c.expected, Text(static_cast<NSString*>(
                              Send(info, "operatingSystemVersionString"))));
    EXPECT_EQ(getpid(), Send<int>(info, "processIdentifier"));
    Send(pool, "drain");
  }
  compat::SetDarwinMajorVersion(before);
}

}  // namespace
