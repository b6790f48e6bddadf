/*
 * Checks autostart entries first as text and then as login items on disk. The text tests parse
 * hand-written entries and read back formatted ones. The fixture points XDG_CONFIG_HOME at a
 * temporary directory, so that the list functions create, read and remove real files there without
 * touching the user's own. Items are then judged both through snapshots and by looking at the
 * directory itself.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "compat/internal/autostart_entry.h"
#include "compat/test_util.h"

namespace compat {
namespace {

using internal::AutostartEntry;
using internal::FormatAutostartEntry;
using internal::ParseAutostartEntry;

// Exec yields only the program: arguments and field codes such as %u are dropped, and %% becomes
// %. Quoted text is unescaped twice, first as a desktop-file string and then as a command, so a
// quote preceded by two backslashes in the file reads as a plain quote.
TEST(AutostartEntryTest, ReadsTheDesktopEntryGroup) {
  struct {
    const char* text;
    const char* exec_path;
    bool deleted;
    int hidden;  // -1: no hidden state.
  } const kCases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/tool --flag\n", "/usr/bin/tool", false,
       -1},
      {"# comment\n[Desktop Entry]\nExec = \"/a b/c\" %u\nHidden=true\n",
       "/a b/c", true, -1},
      {"[Desktop Entry]\nExec=\"/q\\\\\"x\\\\$y\"\n", "/q\"x$y", false, -1},
      {"[Desktop Entry]\nExec=/100%%\nX-Compat-LoginItemHidden=true\n", "/100%",
       false, 1},
      {"[Desktop Entry]\nX-Compat-LoginItemHidden=false\r\n", "", false, 0},
      // Keys of other groups do not count.
      {"[Desktop Action x]\nExec=/other\n[Desktop Entry]\nName=n\n", "", false,
       -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    AutostartEntry entry;
    std::string error;
    ASSERT_TRUE(ParseAutostartEntry(c.text, &entry, &error)) << error;
    EXPECT_EQ(c.exec_path, entry.exec_path);
    EXPECT_EQ(c.deleted, entry.deleted);
    // Whether a state exists is compared apart from its value, so a missing state cannot pass for
    // false: -1 expects none, 0 expects false and 1 expects true.
    EXPECT_EQ(c.hidden >= 0, entry.login_item_hidden.has_value());
    if (entry.login_item_hidden) {
      EXPECT_EQ(c.hidden == 1, *entry.login_item_hidden);
    }
  }

  // Among these are a key before any group, an unclosed header, a line without '=', an empty key,
  // an open quote and a byte that is not UTF-8.
  const char* const kInvalid[] = {
      "",
      "Exec=/no/group\n",
      "[Desktop Entry\nExec=/x\n",
      "[Desktop Entry]\njust words\n",
      "[Desktop Entry]\n=value\n",
      "[Desktop Entry]\nExec=\"/unclosed\n",
      "[Desktop Entry]\nName=\xff\n",
  };
  for (const char* text : kInvalid) {
    SCOPED_TRACE(text);
    AutostartEntry entry;
    std::string error;
    EXPECT_FALSE(ParseAutostartEntry(text, &entry, &error));
    EXPECT_NE("", error);
  }
}

TEST(AutostartEntryTest, WrittenPathsReadBackAsTheyAre) {
  // No byte of a path may change the command or add a line to the entry.
  const std::string kPaths[] = {
      "/Applications/Plain.app",
      "/with space/and \"quotes\"/$HOME/`cmd`/back\\slash",
      "/percent %f %%/x",
      "/new\nline\nHidden=true",
      "/tab\there; rm -rf ~ &",
  };
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path);
    // The name is hostile too: its leading blanks would be trimmed if written bare, and its line
    // break would start a key of its own.
    const std::string text = FormatAutostartEntry("  name\nX=1 ", path, true);
    AutostartEntry entry;
    std::string error;
    ASSERT_TRUE(ParseAutostartEntry(text, &entry, &error)) << error;
    EXPECT_EQ(path, entry.exec_path);
    EXPECT_EQ("  name\nX=1 ", entry.name);
    // One path contains a line "Hidden=true"; had it been written unescaped, the entry would read
    // as deleted.
    EXPECT_FALSE(entry.deleted);
    EXPECT_TRUE(entry.login_item_hidden.value_or(false));
    // The number of lines is the same for all paths, so a raw line break from a name or path would
    // show up as a sixth.
    EXPECT_EQ(5, std::count(text.begin(), text.end(), '\n')) << text;
  }
}

class LoginItemsTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an empty
  // configuration path.
  void SetUp() override { ASSERT_FALSE(config_.path().empty()); }

  // The caller releases the URL. The final argument marks the path as a directory, which app
  // bundles and the home directory both are.
  CFURLRef URLOf(const std::string& path) {
    return CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), true);
  }

  // Must be declared before xdg_, whose initializer reads its path: members are built in the order
  // of declaration.
  ScopedTempDir config_;
  ScopedEnvironmentVariable xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

TEST_F(LoginItemsTest, ItemsAreAutostartEntries) {
  LSSharedFileListRef list = LSSharedFileListCreate(
      nullptr, kLSSharedFileListSessionLoginItems, nullptr);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, LSSharedFileListCreate(nullptr, CFSTR("other"), nullptr));
  // Nothing has created the autostart directory yet, so this covers a snapshot without one.
  CFArrayRef empty = LSSharedFileListCopySnapshot(list, nullptr);
  EXPECT_EQ(0, CFArrayGetCount(empty));
  CFRelease(empty);

  const std::string app = config_.path() + "/Probe App.app";
  // The bundle has to exist, because an item's URL resolves only when its path does.
  std::filesystem::create_directories(app);
  CFURLRef url = URLOf(app);
  const void* keys[] = {kLSSharedFileListLoginItemHidden};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef hidden = CFDictionaryCreate(nullptr, keys, values, 1,
                                              &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
  // Both inserts use the same URL. The first takes "Probe_App.desktop" with the hidden state; the
  // second finds that name taken, becomes "Probe_App-2.desktop" and has no state.
  LSSharedFileListItemRef first = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, nullptr, nullptr, url, hidden, nullptr);
  LSSharedFileListItemRef second = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, nullptr, nullptr, url, nullptr, nullptr);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(
      std::filesystem::exists(config_.path() + "/autostart/Probe_App.desktop"));
  EXPECT_TRUE(std::filesystem::exists(config_.path() +
                                      "/autostart/Probe_App-2.desktop"));
  // Another program's entry, one the XDG way marks deleted, one that is no
  // entry. The list is in file-name order: these come first, then
  // "Probe_App-2" before "Probe_App".
  config_.Write("autostart/A-foreign.desktop",
                "[Desktop Entry]\nExec=/no/such/program\n");
  config_.Write("autostart/B-deleted.desktop",
                "[Desktop Entry]\nExec=/bin/sh\nHidden=true\n");
  config_.Write("autostart/C-broken.desktop", "not an entry");

  CFArrayRef items = LSSharedFileListCopySnapshot(list, nullptr);
  // Of five files the deleted and the broken one are left out, so index 0 is the foreign entry, 1
  // is "Probe_App-2" and 2 is "Probe_App".
  ASSERT_EQ(3, CFArrayGetCount(items));
  // The array keeps ownership of the items it returns, so they are usable only until the array is
  // released.
  auto item_at = [&](CFIndex i) {
    return static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(items, i)));
  };
  // The foreign item names no existing path: no URL, an error.
  CFErrorRef error = nullptr;
  EXPECT_EQ(nullptr,
            LSSharedFileListItemCopyResolvedURL(item_at(0), 0, &error));
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(fnfErr, CFErrorGetCode(error));
  CFRelease(error);
  // Both entries lead back to the same bundle, whatever number their file names carry.
  for (CFIndex i : {1, 2}) {
    error = nullptr;
    CFURLRef resolved =
        LSSharedFileListItemCopyResolvedURL(item_at(i), 0, &error);
    ASSERT_NE(nullptr, resolved);
    EXPECT_EQ(nullptr, error);
    EXPECT_TRUE(CFEqual(url, resolved));
    CFRelease(resolved);
  }
  CFTypeRef property = LSSharedFileListItemCopyProperty(
      item_at(2), kLSSharedFileListLoginItemHidden);
  EXPECT_EQ(kCFBooleanTrue, property);
  // The second item was inserted without properties, so it reports no state at all, not false.
  EXPECT_EQ(nullptr, LSSharedFileListItemCopyProperty(
                         item_at(1), kLSSharedFileListLoginItemHidden));
  EXPECT_EQ(nullptr, LSSharedFileListItemCopyProperty(item_at(2), CFSTR("x")));

  EXPECT_EQ(noErr, LSSharedFileListItemRemove(list, item_at(2)));
  // The array still holds the item although its file is gone, which makes a second removal
  // possible to test.
  EXPECT_EQ(fnfErr, LSSharedFileListItemRemove(list, item_at(2)));
  EXPECT_EQ(paramErr,
            LSSharedFileListItemRemove(list, kLSSharedFileListItemLast));
  CFRelease(items);
  // A fresh snapshot is needed, since the earlier array does not follow the directory. The foreign
  // entry and "Probe_App-2" remain.
  items = LSSharedFileListCopySnapshot(list, nullptr);
  EXPECT_EQ(2, CFArrayGetCount(items));
  CFRelease(items);

  // The two inserted items are separate objects from those in the snapshots, so they need their
  // own releases.
  for (CFTypeRef o :
       {static_cast<CFTypeRef>(first), static_cast<CFTypeRef>(second),
        static_cast<CFTypeRef>(hidden), static_cast<CFTypeRef>(url),
        static_cast<CFTypeRef>(list)})
    CFRelease(o);
}

TEST_F(LoginItemsTest, TheDirectoryFollowsTheXDGRules) {
  ScopedTempDir home;
  ScopedEnvironmentVariable home_variable("HOME", home.path().c_str());
  // A relative XDG_CONFIG_HOME is ignored: ~/.config it is.
  ScopedEnvironmentVariable relative("XDG_CONFIG_HOME", "relative/dir");
  LSSharedFileListRef list = LSSharedFileListCreate(
      nullptr, kLSSharedFileListSessionLoginItems, nullptr);
  CFURLRef url = URLOf(home.path());
  LSSharedFileListItemRef item = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, nullptr, nullptr, url, nullptr, nullptr);
  ASSERT_NE(nullptr, item);
  const std::string directory = home.path() + "/.config/autostart";
  // The iterator also reports names with a leading dot, so a count of 1 shows that the temporary
  // file is gone as well.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(directory),
                             std::filesystem::directory_iterator()));
  struct stat info;
  ASSERT_EQ(0, stat(directory.c_str(), &info));
  // Directories made on the way to the entry are open to their owner only.
  EXPECT_EQ(0700u, info.st_mode & 0777);
  for (CFTypeRef o : {static_cast<CFTypeRef>(item), static_cast<CFTypeRef>(url),
                      static_cast<CFTypeRef>(list)})
    CFRelease(o);
}

}  // namespace
}  // namespace compat
