// The hardware registry, colour spaces, backup exclusion, the Process
// Manager and application preferences.

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>
#include <IOKit/IOKitLib.h>
#include <errno.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "compat/io_registry.h"
#include "compat/process_name.h"
#include "compat/test_util.h"

namespace compat {
namespace {

CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

TEST(IORegistryTest, ThePlatformExpertHasThePlantedProperties) {
  CFMutableDictionaryRef properties = NewDictionary();
  CFDictionarySetValue(properties, CFSTR(kIOPlatformSerialNumberKey),
                       CFSTR("C02ABC"));
  SetPlatformExpertForTesting(properties);
  // The test drops its own reference here, yet the lookups below still expect the serial number,
  // so the planted dictionary has to outlive this release.
  CFRelease(properties);

  // The matching dictionary needs no release: IOServiceGetMatchingService consumes the reference
  // it is given.
  io_service_t service = IOServiceGetMatchingService(
      kIOMasterPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
  ASSERT_NE(IO_OBJECT_NULL, service);
  CFTypeRef serial = IORegistryEntryCreateCFProperty(
      service, CFSTR(kIOPlatformSerialNumberKey), nullptr, 0);
  ASSERT_NE(nullptr, serial);
  EXPECT_TRUE(CFEqual(CFSTR("C02ABC"), serial));
  CFRelease(serial);
  // A property that was not planted gives null, so there is nothing to release.
  EXPECT_EQ(nullptr, IORegistryEntryCreateCFProperty(service, CFSTR("model"),
                                                     nullptr, 0));
  EXPECT_EQ(KERN_SUCCESS, IOObjectRelease(service));
  // A released handle is no service any more.
  EXPECT_EQ(KERN_INVALID_ARGUMENT, IOObjectRelease(service));
  EXPECT_EQ(nullptr,
            IORegistryEntryCreateCFProperty(
                service, CFSTR(kIOPlatformSerialNumberKey), nullptr, 0));

  // Other classes match nothing; a planted absence means no service.
  EXPECT_EQ(IO_OBJECT_NULL,
            IOServiceGetMatchingService(kIOMasterPortDefault,
                                        IOServiceMatching("IOUSB")));
  // Planting null is different from clearing: it says the machine has no such service, while the
  // clear at the end takes the plant away so that later tests do not inherit it.
  SetPlatformExpertForTesting(nullptr);
  EXPECT_EQ(IO_OBJECT_NULL, IOServiceGetMatchingService(
                                kIOMasterPortDefault,
                                IOServiceMatching("IOPlatformExpertDevice")));
  ClearPlatformExpertForTesting();
}

TEST(ColorSpaceTest, NamedSpacesAndNoDisplay) {
  CGColorSpaceRef generic = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  CGColorSpaceRef srgb = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  CGColorSpaceRef device = CGColorSpaceCreateDeviceRGB();
  ASSERT_NE(nullptr, generic);
  ASSERT_NE(nullptr, srgb);
  EXPECT_EQ(CGColorSpaceGetTypeID(), CFGetTypeID(generic));
  // The device space is created without a name but must still report one. Each copied name is
  // owned by the caller and released in the loop.
  for (auto [space, name] : {std::pair{generic, "kCGColorSpaceGenericRGB"},
                             std::pair{srgb, "kCGColorSpaceSRGB"},
                             std::pair{device, "kCGColorSpaceDeviceRGB"}}) {
    CFStringRef copied = CGColorSpaceCopyName(space);
    EXPECT_EQ(name, ToUTF8(copied));
    CFRelease(copied);
  }
  EXPECT_EQ(nullptr, CGColorSpaceCreateWithName(CFSTR("kCGColorSpaceNoSuch")));
  // The null display is the expected main display, and asking for its colour space must give null
  // rather than some default space.
  EXPECT_EQ(kCGNullDirectDisplay, CGMainDisplayID());
  EXPECT_EQ(nullptr, CGDisplayCopyColorSpace(CGMainDisplayID()));
  // Releasing null is allowed, unlike CFRelease, which must not be given null.
  CGColorSpaceRelease(nullptr);
  for (CGColorSpaceRef space : {generic, srgb, device})
    CGColorSpaceRelease(space);
}

// Gives each test a fresh file and a URL for it. Exclusion is kept in an extended attribute, so
// the tests are skipped where the file system cannot store one.
class BackupExclusionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const std::string file = dir_.Write("file", "x");
    // Probes with a throwaway attribute, removed again below so that the file starts without any
    // mark from the set-up.
    if (setxattr(file.c_str(), "probe", "1", 1, 0, 0) != 0)
      GTEST_SKIP() << "the file system keeps no user extended attributes";
    removexattr(file.c_str(), "probe", 0);
    // The path is passed by byte count, without its terminator; the last argument says that it is
    // not a directory.
    url_ = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(file.data()),
        static_cast<CFIndex>(file.size()), false);
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped or failed, and then the URL was never made.
    if (url_)
      CFRelease(url_);
  }

  ScopedTempDir dir_;
  CFURLRef url_ = nullptr;
};

TEST_F(BackupExclusionTest, ExclusionIsAnAttributeOfTheItem) {
  // Starts as true so that the check below proves the call wrote false to it.
  Boolean by_path = true;
  EXPECT_FALSE(CSBackupIsItemExcluded(url_, &by_path));
  EXPECT_FALSE(by_path);
  EXPECT_EQ(noErr, CSBackupSetItemExcluded(url_, true, false));
  EXPECT_TRUE(CSBackupIsItemExcluded(url_, nullptr));
  char value[32] = {};
  // The value is the 17 characters of "com.apple.backupd" with no terminator stored; the zeroed
  // buffer supplies the one that the string comparison needs.
  EXPECT_EQ(17, getxattr((dir_.path() + "/file").c_str(),
                         "com.apple.metadata:com_apple_backup_excludeItem",
                         value, sizeof(value), 0, 0));
  EXPECT_STREQ("com.apple.backupd", value);
  EXPECT_EQ(noErr, CSBackupSetItemExcluded(url_, false, false));
  EXPECT_FALSE(CSBackupIsItemExcluded(url_, nullptr));
  // Clearing an item that is not excluded succeeds as well, so callers need not ask first.
  EXPECT_EQ(noErr, CSBackupSetItemExcluded(url_, false, false));  // Again.

  // The third argument asks for exclusion by path, which is refused; only the attribute on the
  // item is supported.
  EXPECT_EQ(paramErr, CSBackupSetItemExcluded(url_, true, true));
  const std::string missing = dir_.path() + "/missing";
  CFURLRef missing_url = CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(missing.data()),
      static_cast<CFIndex>(missing.size()), false);
  // Setting the mark on a missing file is an error, while asking about it just answers false.
  EXPECT_EQ(fnfErr, CSBackupSetItemExcluded(missing_url, true, false));
  EXPECT_FALSE(CSBackupIsItemExcluded(missing_url, nullptr));
  CFRelease(missing_url);
}

TEST(ProcessManagerTest, ProcessesAndTheirLaunchers) {
  ProcessSerialNumber current = {0, kCurrentProcess};
  ProcessInfoRec info = {};
  // The caller states the record's size before the call; a length that is too short is refused
  // further down.
  info.processInfoLength = sizeof(info);
  unsigned char name[32] = {};
  // The name comes back as a Pascal string: the length in byte 0, the text from byte 1, with no
  // terminator to rely on.
  info.processName = name;
  ASSERT_EQ(noErr, GetProcessInformation(&current, &info));
  ProcessSerialNumber self;
  ASSERT_EQ(noErr, GetCurrentProcess(&self));
  // The query used the kCurrentProcess placeholder, but the record must carry the real serial
  // number, the same one GetCurrentProcess gives.
  EXPECT_EQ(self.highLongOfPSN, info.processNumber.highLongOfPSN);
  EXPECT_EQ(self.lowLongOfPSN, info.processNumber.lowLongOfPSN);
  EXPECT_EQ(0x3F3F3F3Fu, info.processSignature);  // No creator code here.
  EXPECT_GT(name[0], 0);

  // The name pointer stays null here, so this also covers a query that does not want the name.
  ProcessInfoRec parent = {};
  parent.processInfoLength = sizeof(parent);
  ASSERT_EQ(noErr, GetProcessInformation(&info.processLauncher, &parent));
  // The low word of a serial number is the process id, so the launcher can be compared with
  // getppid().
  EXPECT_EQ(static_cast<UInt32>(getppid()), parent.processNumber.lowLongOfPSN);

  ProcessInfoRec short_record = {};
  short_record.processInfoLength = 8;
  EXPECT_EQ(paramErr, GetProcessInformation(&current, &short_record));
  const ProcessSerialNumber none = {0, kNoProcess};
  EXPECT_EQ(procNotFound, GetProcessInformation(&none, &parent));
  const ProcessSerialNumber gone = {1, 0x7FFFFFF0};
  EXPECT_EQ(procNotFound, GetProcessInformation(&gone, &parent));
}

// 0 when a name set from a thread other than the main one is the whole
// process's name, cut to what the kernel keeps.
int NameSetFromAnotherThread() {
  bool named = false;
  // The join comes before the flag is read, so a plain bool is enough to carry the result out of
  // the thread.
  std::thread([&] {
    named = SetProcessNameForTesting("named-by-a-thread");
  }).join();
  if (!named)
    return 1;
  ProcessSerialNumber me = {0, kCurrentProcess};
  ProcessInfoRec info = {};
  info.processInfoLength = sizeof(info);
  unsigned char name[32] = {};
  info.processName = name;
  if (GetProcessInformation(&me, &info) != noErr)
    return 2;
  const std::string reported(reinterpret_cast<const char*>(name + 1), name[0]);
  // The name set has 17 characters and the kernel keeps 15 plus a terminator, so
  // "named-by-a-thread" comes back without its last two letters.
  return reported == "named-by-a-thre" ? 0 : 3;
}

TEST(ProcessManagerTest, AProcessNamedFromAnyThreadIsReportedByThatName) {
  // The name belongs to the whole process, so the renaming runs in the death test's child and
  // leaves the test runner's name alone. The exit code tells which step failed.
  EXPECT_EXIT(_exit(NameSetFromAnotherThread()), testing::ExitedWithCode(0),
              "");
  errno = 0;
  EXPECT_FALSE(SetProcessNameForTesting(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

// Asks, from a child of a process named "loginwindow", what launched it.
int LaunchedByLoginWindow() {
  if (!SetProcessNameForTesting("loginwindow"))
    return 3;
  // The fork follows the renaming, so the child's launcher is a process that already bears the
  // name.
  const pid_t child = fork();
  if (child == 0) {
    ProcessSerialNumber me = {0, kCurrentProcess};
    ProcessInfoRec info = {};
    info.processInfoLength = sizeof(info);
    ProcessInfoRec launcher = {};
    launcher.processInfoLength = sizeof(launcher);
    const bool login_window =
        GetProcessInformation(&me, &info) == noErr &&
        GetProcessInformation(&info.processLauncher, &launcher) == noErr &&
        launcher.processSignature == 0x6C676E77;  // 'lgnw'
    _exit(login_window ? 0 : 1);
  }
  // If the fork fails, the wait has no child to report and this 1 stays. WIFEXITED does not read
  // it as a normal exit, so the result is 2 and not a false success.
  int status = 1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST(ProcessManagerTest, TheLoginWindowIsKnownByItsName) {
  EXPECT_EXIT(_exit(LaunchedByLoginWindow()), testing::ExitedWithCode(0), "");
}

TEST(PreferencesTest, AFilePerApplication) {
  ScopedTempDir home;
  ASSERT_FALSE(home.path().empty());
  // Declared after the directory, so HOME is restored before the directory it points to is
  // removed.
  ScopedEnvironmentVariable home_variable("HOME", home.path().c_str());
  // Asked before the file exists. The same question must succeed once it is written, so a miss
  // must not be remembered.
  EXPECT_EQ(nullptr,
            CFPreferencesCopyAppValue(CFSTR("Key"), CFSTR("org.example.App")));
  home.Write("Library/Preferences/org.example.App.plist",
             "<plist><dict><key>Key</key><integer>7</integer></dict></plist>");
  CFPropertyListRef value =
      CFPreferencesCopyAppValue(CFSTR("Key"), CFSTR("org.example.App"));
  ASSERT_NE(nullptr, value);
  int number = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(value),
                               kCFNumberIntType, &number));
  EXPECT_EQ(7, number);
  // The value follows the Copy rule: the caller owns it and releases it.
  CFRelease(value);
  EXPECT_EQ(nullptr, CFPreferencesCopyAppValue(CFSTR("Other"),
                                               CFSTR("org.example.App")));
  EXPECT_EQ(nullptr,
            CFPreferencesCopyAppValue(CFSTR("Key"), CFSTR("org.example.Else")));

  // An application id never names a file outside the preferences.
  home.Write("Library/secret.plist", "<dict><key>Key</key><true/></dict>");
  // Joined to the preferences directory, this id would lead to Library/secret.plist, which was
  // just written and does hold the key. Null therefore has to be the answer even though a file is
  // there.
  EXPECT_EQ(nullptr,
            CFPreferencesCopyAppValue(CFSTR("Key"), CFSTR("../secret")));
  EXPECT_EQ(nullptr, CFPreferencesCopyAppValue(CFSTR("Key"), CFSTR(".hidden")));
  // A file that is no dictionary gives nothing.
  home.Write("Library/Preferences/org.example.List.plist", "<array/>");
  EXPECT_EQ(nullptr,
            CFPreferencesCopyAppValue(CFSTR("Key"), CFSTR("org.example.List")));
  // Without a main bundle identifier, no current application.
  EXPECT_EQ(nullptr, CFPreferencesCopyAppValue(
                         CFSTR("Key"), kCFPreferencesCurrentApplication));
}

}  // namespace
}  // namespace compat
