/*
 * Tests bundles on three levels: directories written to a temporary place and opened by path, the
 * package-information readers called directly, and the main bundle of the running process. The
 * on-disk tests write their files first, open the bundle through one helper and release it
 * themselves. The main bundle tests share process-wide state, so the one that sets an identifier
 * begins by expecting none and clears it again before it ends.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "compat/internal/cf_bundle.h"
#include "compat/main_bundle.h"
#include "compat/test_util.h"

namespace compat {
namespace {

constexpr char kInfoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.Probe</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>CFBundleSignature</key><string>PRBE</string>
  <key>LSUIElement</key><true/>
</dict>
</plist>
)";

CFBundleRef BundleAt(const std::string& path) {
  // The final true calls the path a directory whatever it is on disk, so the refusal of a plain
  // file comes from CFBundleCreate, not from the URL.
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(path.data()),
      static_cast<CFIndex>(path.size()), true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  CFRelease(url);
  return bundle;
}

// Turns a packed code back into text, high byte first: 0x4150504C becomes APPL.
std::string Code(UInt32 code) {
  return std::string{static_cast<char>(code >> 24),
                     static_cast<char>(code >> 16),
                     static_cast<char>(code >> 8), static_cast<char>(code)};
}

TEST(CFBundleTest, ReadsInfoPlistAndPackageInformation) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.Write("Probe.app/Contents/Info.plist", kInfoPlist);
  CFBundleRef bundle = BundleAt(dir.path() + "/Probe.app");
  ASSERT_NE(nullptr, bundle);
  EXPECT_EQ(CFBundleGetTypeID(), CFGetTypeID(bundle));
  EXPECT_EQ("org.example.Probe", ToUTF8(CFBundleGetIdentifier(bundle)));
  // Compares pointers: a true in the property list has to come back as the shared boolean object,
  // not merely as an equal value.
  EXPECT_EQ(kCFBooleanTrue,
            CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("LSUIElement")));
  CFURLRef url = CFBundleCopyBundleURL(bundle);
  EXPECT_EQ("file://" + dir.path() + "/Probe.app/",
            ToUTF8(CFURLGetString(url)));
  CFRelease(url);

  // Without PkgInfo the information entries give type and creator.
  UInt32 type = 0;
  UInt32 creator = 0;
  CFBundleGetPackageInfo(bundle, &type, &creator);
  EXPECT_EQ("APPL", Code(type));
  EXPECT_EQ("PRBE", Code(creator));
  // PkgInfo goes first; only its first eight bytes count.
  dir.Write("Probe.app/Contents/PkgInfo", "APPLQV01\n");
  // The bundle is still the one opened before PkgInfo existed, so this fails if the first answer
  // was cached. The creator is bytes five to eight, and the newline after them is ignored.
  CFBundleGetPackageInfo(bundle, &type, &creator);
  EXPECT_EQ("QV01", Code(creator));
  CFRelease(bundle);
}

TEST(CFBundleTest, ABundleWithoutInformationHasNone) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.Write("Plain/file", "");
  // XML that breaks off in mid-dictionary: the bundle still has to open, with an empty information
  // dictionary rather than a null one.
  dir.Write("Broken.app/Contents/Info.plist", "<plist><dict><key>x</key>");
  dir.Write("Broken.app/Contents/PkgInfo", "APPL");  // Too short.
  for (const char* name : {"Plain", "Broken.app"}) {
    SCOPED_TRACE(name);
    CFBundleRef bundle = BundleAt(dir.path() + "/" + name);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(nullptr, CFBundleGetIdentifier(bundle));
    EXPECT_EQ(0, CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)));
    UInt32 type = 0;
    UInt32 creator = 0;
    CFBundleGetPackageInfo(bundle, &type, &creator);
    EXPECT_EQ("????", Code(type));
    EXPECT_EQ("????", Code(creator));
    CFRelease(bundle);
  }
  // Only a directory is a bundle.
  EXPECT_EQ(nullptr, BundleAt(dir.path() + "/Plain/file"));
  EXPECT_EQ(nullptr, BundleAt(dir.path() + "/Missing"));
}

TEST(CFBundleTest, PackageInformationReaders) {
  UInt32 type = 1;
  UInt32 creator = 2;
  EXPECT_FALSE(internal::ParsePkgInfo("APPL???", &type, &creator));
  EXPECT_EQ(1u, type);  // Untouched.
  // The length 10 is passed because the bytes contain zeros, where a plain C string would end. The
  // literal is split since \x01abcdef would read as one long hex escape.
  EXPECT_TRUE(internal::ParsePkgInfo(std::string("\xff\0\0\x01"
                                                 "abcdef",
                                                 10),
                                     &type, &creator));
  EXPECT_EQ(0xFF000001u, type);
  EXPECT_EQ("abcd", Code(creator));
  EXPECT_EQ(internal::kUnknownFourCharCode, internal::FourCharCodeOf(nullptr));
  EXPECT_EQ(internal::kUnknownFourCharCode,
            internal::FourCharCodeOf(CFSTR("TOOLONG")));
  // Four characters but eight bytes in UTF-8, so being four characters long is not enough to make
  // a code.
  EXPECT_EQ(
      internal::kUnknownFourCharCode,
      internal::FourCharCodeOf(CFSTR("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")));
  EXPECT_EQ(internal::kUnknownFourCharCode,
            internal::FourCharCodeOf(kCFBooleanTrue));
}

TEST(CFBundleTest, TheMainBundleIsTheExecutablesDirectory) {
  char executable[PATH_MAX];
  // readlink writes no terminator, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", executable, sizeof(executable));
  ASSERT_GT(n, 0);
  std::string directory(executable, static_cast<size_t>(n));
  // Cuts from the last slash on: /a/b/probe leaves /a/b, without a trailing slash.
  directory.erase(directory.rfind('/'));
  CFBundleRef bundle = CFBundleGetMainBundle();
  ASSERT_NE(nullptr, bundle);
  EXPECT_EQ(bundle, CFBundleGetMainBundle());
  CFURLRef url = CFBundleCopyBundleURL(bundle);
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  EXPECT_EQ(directory, ToUTF8(path));
  CFRelease(path);
  CFRelease(url);
  CFRelease(bundle);  // The main bundle is never freed.
  EXPECT_EQ(bundle, CFBundleGetMainBundle());
}

TEST(CFBundleTest, MainBundleHasAnIdentifierOnlyWhenOneIsSet) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  EXPECT_EQ(nullptr, CFBundleGetIdentifier(bundle));
  SetMainBundleIdentifier("org.example.App");
  CFStringRef first = CFBundleGetIdentifier(bundle);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("org.example.App", ToUTF8(first));
  SetMainBundleIdentifier("org.example.Other");
  EXPECT_EQ("org.example.Other", ToUTF8(CFBundleGetIdentifier(bundle)));
  EXPECT_EQ("org.example.App", ToUTF8(first));  // Still valid.
  SetMainBundleIdentifier(nullptr);
  EXPECT_EQ(nullptr, CFBundleGetIdentifier(bundle));
}

}  // namespace
}  // namespace compat
