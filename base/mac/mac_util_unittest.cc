/*
 * Checks the system queries and file actions against planted or temporary state. The Darwin
 * version, hardware registry, login item list and parent process name are set through the test
 * support, and the cases that plant them skip themselves where the platform cannot be steered.
 * What is computed once per process, or must not leak into the test process, runs in a child,
 * which reports its verdict as an exit status: gtest's EXPECT_EXIT and EXPECT_DEATH do this for
 * the version, ExitStatusInChild() for the rest. Fixtures prepare the registry, the file and the
 * login items before a test body runs.
 */
#include "base/mac/mac_util.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>
#include <errno.h>
#include <limits.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/mac/foundation_util.h"
#include "base/mac/scoped_nsautorelease_pool.h"
#include "base/strings/sys_string_conversions.h"
#include "base/test/platform_test_support.h"
#include "base/test/scoped_environment_variable.h"

namespace base {
namespace mac {
namespace {

// Each case runs in a fresh process: the version is computed once.
TEST(MacUtilTest, MinorVersionIsTheDarwinMajorVersionMinusFour) {
  // The skip comes before any planting, because the expected numbers hold only for a kernel
  // version the test has chosen.
  if (!test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the kernel reports its own version here";
  // 19 - 4 = 15. The planted version and the computed value both stay in the child, whose status 0
  // means a match.
  EXPECT_EXIT(
      {
        test::SetDarwinMajorVersionForTesting(19);
        _exit(MacOSMinorVersion() == 15 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // 15 - 4 = 11, asked twice so that the answer kept from the first call is checked too.
  EXPECT_EXIT(
      {
        test::SetDarwinMajorVersionForTesting(15);
        _exit(MacOSMinorVersion() == 11 && MacOSMinorVersion() == 11 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// 5 is the highest version below the limit of 6. The expected text is matched against what the
// child writes to stderr, and a child that merely returns fails the test.
TEST(MacUtilDeathTest, ADarwinKernelBefore6IsFatal) {
  if (!test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the kernel reports its own version here";
  EXPECT_DEATH(
      {
        test::SetDarwinMajorVersionForTesting(5);
        MacOSMinorVersion();
      },
      "Check failed: darwin_major_version >= 6");
}

// One process per version: the version is computed once.
TEST(MacUtilTest, OSDisplayNameForOldAndNewVersions) {
  if (!test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the kernel reports its own version here";
  // The first two rows straddle the change of prefix: Darwin 15 gives minor version 11 and "OS X
  // ", Darwin 16 gives 12 and "macOS ". Darwin 20 gives 16 by the same subtraction, so it keeps
  // "macOS " although the version text says 11.0.
  struct {
    int darwin;
    const char* expected;
  } const kCases[] = {
      {15, "OS X Version 10.11"},
      {16, "macOS Version 10.12"},
      {19, "macOS Version 10.15"},
      {20, "macOS Version 11.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // The pool stands ready for objects autoreleased during the call. _exit() then ends the child
    // without running destructors, so the pool is not drained.
    EXPECT_EXIT(
        {
          test::SetDarwinMajorVersionForTesting(c.darwin);
          ScopedNSAutoreleasePool pool;
          _exit(GetOSDisplayName() == c.expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Covers where the type ends, which numbers are accepted, and that a failed parse writes nothing.
TEST(MacUtilTest, ParseModelIdentifier) {
  // The type runs up to the first digit, so "Mac-1,-2" keeps its hyphen in "Mac-", while the minor
  // number takes its sign and becomes -2. "42,7" starts with a digit and has an empty type.
  // 99999999999 does not fit in an int32_t, whose maximum is 2147483647. Rows that fail leave the
  // last three fields null or zero, and the loop does not read them.
  struct {
    const char* ident;
    bool parses;
    const char* type;
    int32_t major;
    int32_t minor;
  } const kCases[] = {
      {"MacBookPro11,1", true, "MacBookPro", 11, 1},
      {"iMac21,2", true, "iMac", 21, 2},
      {"42,7", true, "", 42, 7},
      {"Mac-1,-2", true, "Mac-", 1, -2},
      {"MacBookPro", false},
      {"", false},
      {"MacBookPro11", false},
      {"MacBookPro11.1", false},
      {"MacBookPro1x,1", false},
      {"MacBookPro11,", false},
      {"MacBookPro11,1a", false},
      {"MacBookPro99999999999,1", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ident);
    // These starting values match no row's results, so even a partial write before a failure shows
    // up below.
    std::string type = "untouched";
    int32_t major = -77;
    int32_t minor = -88;
    EXPECT_EQ(c.parses, ParseModelIdentifier(c.ident, &type, &major, &minor));
    if (c.parses) {
      EXPECT_EQ(c.type, type);
      EXPECT_EQ(c.major, major);
      EXPECT_EQ(c.minor, minor);
    } else {
      EXPECT_EQ("untouched", type);
      EXPECT_EQ(-77, major);
      EXPECT_EQ(-88, minor);
    }
  }
}

// The exit status of `body` run in a child process (forked: these tests run
// no other threads), so that what it computes once or names stays there.
int ExitStatusInChild(const std::function<int()>& body) {
  // The child works on a copy of the parent's memory: `body` may read variables captured by
  // reference, but what it changes is lost, and just the exit status comes back.
  const pid_t child = fork();
  // _exit() keeps the child from returning into the test runner and from flushing output buffers
  // copied from the parent.
  if (child == 0)
    _exit(body());
  int status = 0;
  // A child ended by a signal yields -1, which cannot be mistaken for an exit status, as those run
  // from 0 to 255.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Plants a platform expert with one property for the test's life.
class PlatformExpertTest : public testing::Test {
 protected:
  // A skip in SetUp() keeps the test body from running; gtest still calls TearDown().
  void SetUp() override {
    if (!test::PlatformIsSteerableForTesting())
      GTEST_SKIP() << "the machine's own registry answers here";
  }
  void TearDown() override { test::ClearPlatformExpertForTesting(); }

  // A null `key` plants an expert without properties, which differs from having no expert at all.
  void Plant(CFStringRef key, CFTypeRef value) {
    // With the CFType callbacks the dictionary retains its values, so a caller may release `value`
    // as soon as this returns.
    CFMutableDictionaryRef properties =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    if (key)
      CFDictionarySetValue(properties, key, value);
    test::SetPlatformExpertForTesting(properties);
    CFRelease(properties);
  }

  // The length is passed explicitly, so NULs inside `bytes` survive and no terminator is added.
  // CFDataCreate() copies the bytes.
  void PlantModelBytes(const std::string& bytes) {
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                     static_cast<CFIndex>(bytes.size()));
    Plant(CFSTR("model"), data);
    CFRelease(data);
  }
};

TEST_F(PlatformExpertTest, ModelIsReadUpToItsNulAndNeverPastItsLength) {
  // The lengths are spelled out because a std::string made from a plain literal would stop at the
  // first NUL: "MacBookPro11,1" is 14 characters plus its NUL, 15, and "iMac", a NUL and "junk"
  // make 9.
  struct {
    std::string bytes;
    const char* model;
  } const kCases[] = {
      {std::string("MacBookPro11,1\0", 15), "MacBookPro11,1"},
      {std::string("iMac\0junk", 9), "iMac"},
      // No NUL: the whole property, and not a byte beyond it.
      {"Macmini9,1", "Macmini9,1"},
      {std::string(), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.model);
    PlantModelBytes(c.bytes);
    EXPECT_EQ(c.model, GetModelIdentifier());
  }
  // A model that is no data is no model.
  Plant(CFSTR("model"), CFSTR("MacBookPro11,1"));
  // The text is right but its type is CFString, and the model is accepted as CFData alone.
  EXPECT_EQ("", GetModelIdentifier());
  Plant(nullptr, nullptr);
  // Here the expert exists but has no model property.
  EXPECT_EQ("", GetModelIdentifier());
  test::SetPlatformExpertForTesting(nullptr);  // No service at all.
  EXPECT_EQ("", GetModelIdentifier());
  EXPECT_EQ("", GetPlatformSerialNumber());
}

// The reverse of the model: the serial number must be a CFString, and the same kind of text held
// as CFData reads as empty.
TEST_F(PlatformExpertTest, SerialNumberOnlyWhenItIsAString) {
  Plant(CFSTR("IOPlatformSerialNumber"), CFSTR("C02XK0AAJGH5"));
  EXPECT_EQ("C02XK0AAJGH5", GetPlatformSerialNumber());
  const UInt8 bytes[] = {'C', '0', '2'};
  CFDataRef data = CFDataCreate(nullptr, bytes, 3);
  Plant(CFSTR("IOPlatformSerialNumber"), data);
  CFRelease(data);
  EXPECT_EQ("", GetPlatformSerialNumber());
  Plant(nullptr, nullptr);
  EXPECT_EQ("", GetPlatformSerialNumber());
}

// The name comes from a Copy function, so it is released here, after its text has been converted.
// The space must have a name, since CFRelease() does not accept null.
std::string NameOf(CGColorSpaceRef space) {
  CFStringRef name = CGColorSpaceCopyName(space);
  std::string text = SysCFStringRefToUTF8(name);
  CFRelease(name);
  return text;
}

// Pointers are compared, so a new space with equal contents would fail. The test releases none of
// them, because the getters keep them for the process.
TEST(MacUtilTest, ColorSpacesAreMadeOnce) {
  CGColorSpaceRef generic = GetGenericRGBColorSpace();
  ASSERT_NE(nullptr, generic);
  EXPECT_EQ(generic, GetGenericRGBColorSpace());
  EXPECT_EQ("kCGColorSpaceGenericRGB", NameOf(generic));
  CGColorSpaceRef srgb = GetSRGBColorSpace();
  EXPECT_EQ(srgb, GetSRGBColorSpace());
  EXPECT_EQ("kCGColorSpaceSRGB", NameOf(srgb));
  // No display here: the device RGB fallback, kept.
  CGColorSpaceRef system = GetSystemColorSpace();
  ASSERT_NE(nullptr, system);
  EXPECT_EQ(system, GetSystemColorSpace());
  EXPECT_EQ("kCGColorSpaceDeviceRGB", NameOf(system));
}

// Gives each test a small file on a file system known to hold extended attributes, which both the
// exclusion and the quarantine tests depend on.
class FileAttributesTest : public testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.path().Append("file");
    WriteTestFile(file_, "data");
    // Writing a throwaway attribute is the way to find out whether the file system supports them;
    // without that support the tests are skipped.
    if (setxattr(file_.value().c_str(), "probe", "1", 1, 0, 0) != 0) {
      GTEST_SKIP() << "the file system of " << dir_.path().value()
                   << " keeps no user extended attributes";
    }
    // The probe is removed so that the test body starts with a file that does not carry it.
    removexattr(file_.value().c_str(), "probe", 0);
  }

  ScopedTestDir dir_;
  FilePath file_;
};

TEST_F(FileAttributesTest, AnExcludedFileIsReportedExcludedAfterAReopen) {
  // The baseline: without it, a query that answered yes for everything would pass the checks that
  // follow.
  EXPECT_FALSE(GetFileBackupExclusion(file_));
  ASSERT_TRUE(SetFileBackupExclusion(file_));
  EXPECT_TRUE(GetFileBackupExclusion(file_));
  // The exclusion lives on the file: another process that opens it anew
  // sees it, and so does the file under a new name.
  EXPECT_EQ(0, ExitStatusInChild(
                   [&] { return GetFileBackupExclusion(file_) ? 0 : 1; }));
  // Had the exclusion been recorded by path, the file would lose it under the new name.
  const FilePath moved = dir_.path().Append("moved");
  ASSERT_EQ(0, rename(file_.value().c_str(), moved.value().c_str()));
  EXPECT_TRUE(GetFileBackupExclusion(moved));

  // Neither call may report success for a file that is not there.
  EXPECT_FALSE(SetFileBackupExclusion(dir_.path().Append("missing")));
  EXPECT_FALSE(GetFileBackupExclusion(dir_.path().Append("missing")));
  // The byte 0xff occurs in no valid UTF-8 text, and the last path is empty; both must give false.
  EXPECT_FALSE(SetFileBackupExclusion(FilePath("/bad\xff")));
  EXPECT_FALSE(GetFileBackupExclusion(FilePath()));
}

TEST_F(FileAttributesTest, QuarantineIsRemovedAndItsAbsenceIsFine) {
  const char* path = file_.value().c_str();
  // 15 is the length of the text without its terminating NUL.
  ASSERT_EQ(
      0, setxattr(path, "com.apple.quarantine", "0081;5e;Safari;", 15, 0, 0));
  EXPECT_TRUE(RemoveQuarantineAttribute(file_));
  // A null buffer of size 0 asks for the attribute's size alone; -1 with ENOATTR tells absence
  // from other failures.
  EXPECT_EQ(-1, getxattr(path, "com.apple.quarantine", nullptr, 0, 0, 0));
  EXPECT_EQ(ENOATTR, errno);
  EXPECT_TRUE(RemoveQuarantineAttribute(file_));  // Already absent.
  // A missing file is a failure, unlike a missing attribute on a file that exists.
  EXPECT_FALSE(RemoveQuarantineAttribute(dir_.path().Append("missing")));
}

// The session's login items are a list of the test's own.
class LoginItemsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::PlatformIsSteerableForTesting())
      GTEST_SKIP() << "the session's login items are the user's own here";
  }

  // The caller releases the list, and has to expect null.
  static LSSharedFileListRef CreateList() {
    return LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems,
                                  nullptr);
  }

  // Every item of the session, this application's and others'.
  static int ItemCount() {
    // Failure to get the list or its snapshot gives -1, so it cannot pass for an empty list, which
    // counts 0.
    LSSharedFileListRef list = CreateList();
    if (!list)
      return -1;
    CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, nullptr);
    const int count =
        snapshot ? static_cast<int>(CFArrayGetCount(snapshot)) : -1;
    if (snapshot)
      CFRelease(snapshot);
    CFRelease(list);
    return count;
  }

  // The order matters: `items_` is built from the path of `items_directory_`, so the directory is
  // declared first and, as members are destroyed in reverse, outlives it. The pool goes last.
  ScopedNSAutoreleasePool pool_;
  ScopedTestDir items_directory_;
  test::ScopedLoginItemsForTesting items_{items_directory_.path()};
};

TEST_F(LoginItemsTest, AddedTwiceOrWithAnotherHiddenStateRemovedAndChecked) {
  // Starts as true, so the false expected after the first additions cannot be this initial value.
  bool hidden = true;
  EXPECT_FALSE(CheckLoginItemStatus(&hidden));
  EXPECT_EQ(nullptr, GetLoginItemForApp());

  AddToLoginItems(/*hide_on_startup=*/false);
  AddToLoginItems(/*hide_on_startup=*/false);
  EXPECT_EQ(1, ItemCount());  // The same state twice: one item.
  EXPECT_TRUE(CheckLoginItemStatus(&hidden));
  EXPECT_FALSE(hidden);
  // The hidden state is optional; null asks just whether there is an item.
  EXPECT_TRUE(CheckLoginItemStatus(nullptr));

  AddToLoginItems(/*hide_on_startup=*/true);
  EXPECT_EQ(1, ItemCount());  // The other state replaces the item.
  EXPECT_TRUE(CheckLoginItemStatus(&hidden));
  EXPECT_TRUE(hidden);
  // The item is returned with a reference that the caller has to release.
  LSSharedFileListItemRef item = GetLoginItemForApp();
  ASSERT_NE(nullptr, item);
  CFRelease(item);

  RemoveFromLoginItems();
  EXPECT_EQ(0, ItemCount());
  EXPECT_FALSE(CheckLoginItemStatus(&hidden));
  RemoveFromLoginItems();  // Nothing to remove.
}

// Another application's hidden item is put in the list directly, to show that the status check,
// adding and removal tell items apart by application.
TEST_F(LoginItemsTest, AnItemOfAnotherApplicationIsNotThisOnes) {
  ScopedTestDir applications;
  const FilePath other = applications.path().Append("Other.app");
  ASSERT_TRUE(std::filesystem::create_directories(other.value()));
  // The final true marks the URL as a directory, which an application bundle is.
  CFURLRef other_url = CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(other.value().data()),
      static_cast<CFIndex>(other.value().size()), true);
  // The one property given to the new item is its hidden flag.
  const void* keys[] = {kLSSharedFileListLoginItemHidden};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef hidden = CFDictionaryCreate(nullptr, keys, values, 1,
                                              &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
  LSSharedFileListRef list = CreateList();
  ASSERT_NE(nullptr, list);
  LSSharedFileListItemRef other_item =
      LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast, nullptr,
                                    nullptr, other_url, hidden, nullptr);
  // The inputs are released before `other_item` is checked, because a failed ASSERT returns from
  // the test at once.
  CFRelease(list);
  CFRelease(hidden);
  CFRelease(other_url);
  ASSERT_NE(nullptr, other_item);
  CFRelease(other_item);
  EXPECT_FALSE(CheckLoginItemStatus(nullptr));
  // The list goes from one item to two and back to one.
  AddToLoginItems(true);
  RemoveFromLoginItems();
  EXPECT_EQ(1, ItemCount());  // The other application's stays.
}

// Whether `check` answers yes in a grandchild whose parent is named
// "loginwindow".
bool AsLaunchedByLoginWindow(bool (*check)()) {
  // Two forks are needed because the answer depends on the parent's name: the child renames
  // itself, then forks the grandchild that runs `check`. The new name stays in the child, so the
  // test process keeps its own. The grandchild's 0 or 1 is passed up through the child, and 2
  // means that renaming failed; anything but 0 comes out as false.
  return ExitStatusInChild([check] {
           if (!test::SetCurrentProcessNameForTesting("loginwindow"))
             return 2;
           return ExitStatusInChild([check] {
             ScopedNSAutoreleasePool pool;
             return check() ? 0 : 1;
           });
         }) == 0;
}

TEST_F(LoginItemsTest, TheThreeLaunchedAsAnswers) {
  ScopedTestDir home;
  // HOME points to an empty directory, so the preference file written below is the one in use, not
  // the user's. The forked processes inherit the variable.
  ScopedEnvironmentVariable home_variable("HOME", home.path().value().c_str());
  // Not launched by the login window: every answer is no.
  EXPECT_FALSE(WasLaunchedAsLoginOrResumeItem());
  EXPECT_FALSE(WasLaunchedAsLoginItemRestoreState());
  EXPECT_FALSE(WasLaunchedAsHiddenLoginItem());

  EXPECT_TRUE(AsLaunchedByLoginWindow(WasLaunchedAsLoginOrResumeItem));
  // No preference: restoring is the login window's default. A boolean
  // preference answers; anything else is no.
  EXPECT_TRUE(AsLaunchedByLoginWindow(WasLaunchedAsLoginItemRestoreState));
  const FilePath preferences =
      home.path().Append("Library/Preferences/com.apple.loginwindow.plist");
  ASSERT_TRUE(
      std::filesystem::create_directories(preferences.DirName().value()));
  // The last row holds a string, not a boolean, so it does not count as true even though it says
  // YES.
  struct {
    const char* value;
    bool restores;
  } const kPreferences[] = {
      {"<true/>", true}, {"<false/>", false}, {"<string>YES</string>", false}};
  // Each round overwrites the file and asks in a new pair of processes, so an answer kept by one
  // round does not reach the next.
  for (const auto& c : kPreferences) {
    SCOPED_TRACE(c.value);
    WriteTestFile(preferences,
                  std::string("<plist><dict><key>TALLogoutSavesState</key>") +
                      c.value + "</dict></plist>");
    EXPECT_EQ(c.restores,
              AsLaunchedByLoginWindow(WasLaunchedAsLoginItemRestoreState));
  }

  // Hidden only with a hidden login item.
  EXPECT_FALSE(AsLaunchedByLoginWindow(WasLaunchedAsHiddenLoginItem));
  // A visible item is not enough; the answer turns to yes once the item is replaced by a hidden
  // one.
  AddToLoginItems(/*hide_on_startup=*/false);
  EXPECT_FALSE(AsLaunchedByLoginWindow(WasLaunchedAsHiddenLoginItem));
  AddToLoginItems(/*hide_on_startup=*/true);
  EXPECT_TRUE(AsLaunchedByLoginWindow(WasLaunchedAsHiddenLoginItem));
  // The hidden item alone is not enough either: this process was not started by the login window.
  EXPECT_FALSE(WasLaunchedAsHiddenLoginItem());
  RemoveFromLoginItems();
}

}  // namespace
}  // namespace mac
}  // namespace base
