/*
 * Answers questions about the host system and the running application, and edits the application's
 * login item, by calling Core Foundation, IOKit, Launch Services and Foundation. The model and
 * serial number both come from one registry lookup, and the cast by type that follows turns an
 * unexpected type into an empty string. The login item functions share one search that matches the
 * main bundle's URL against the session list; checking, adding, removing and the hidden-launch
 * test build on its result. References from Copy and Create calls are held in a scoped releaser,
 * while color spaces are kept for the life of the process.
 */
#include "base/mac/mac_util.h"

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>
#include <Foundation/Foundation.h>
#include <IOKit/IOKitLib.h>
#include <errno.h>
#include <string.h>
#include <sys/utsname.h>
#include <sys/xattr.h>

#include <atomic>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/mac/foundation_util.h"
#include "base/mac/objc_message.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_piece.h"
#include "base/strings/sys_string_conversions.h"

#if !defined(__APPLE__)
#include <compat/darwin_version.h>
#endif

namespace base {
namespace mac {
namespace {

// The major version of the Darwin kernel, 0 when it cannot be told.
int DarwinMajorVersion() {
  struct utsname uname_info;
#if defined(__APPLE__)
  int rv = uname(&uname_info);
#else
  // Elsewhere the platform layer answers for the Darwin kernel it stands in
  // for.
  int rv = compat::Uname(&uname_info);
#endif
  if (rv != 0 || strcmp(uname_info.sysname, "Darwin") != 0)
    return 0;

  // The text before the first dot is the major version: a release of "15.6.0" gives 15. A release
  // without a dot counts as unknown.
  const char* dot = strchr(uname_info.release, '.');
  if (!dot)
    return 0;
  int darwin_major_version = 0;
  if (!StringToInt(StringPiece(uname_info.release,
                               static_cast<size_t>(dot - uname_info.release)),
                   &darwin_major_version)) {
    return 0;
  }
  return darwin_major_version;
}

// The login window's process signature, 'lgnw'.
constexpr OSType kLoginWindowSignature = 0x6C676E77;

// Releases a Core Foundation reference at the end of a scope.
class ScopedRelease {
 public:
  // Takes over one reference that the caller owns. Null is accepted, so a result can be wrapped
  // before it is tested.
  explicit ScopedRelease(CFTypeRef object) : object_(object) {}
  // A copy would release the same reference a second time.
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;
  ~ScopedRelease() {
    // CFRelease must not be given null.
    if (object_)
      CFRelease(object_);
  }

 private:
  const CFTypeRef object_;
};

// A new reference to the property of the platform expert, or null.
CFTypeRef CopyPlatformExpertProperty(CFStringRef key) {
  // The lookup consumes the matching dictionary, so there is nothing to release for it here.
  io_service_t platform_expert = IOServiceGetMatchingService(
      kIOMasterPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
  if (!platform_expert)
    return nullptr;
  CFTypeRef property = IORegistryEntryCreateCFProperty(platform_expert, key,
                                                       kCFAllocatorDefault, 0);
  // The property is an object of its own and outlives the service handle, which has to be released
  // whether or not the property was found.
  IOObjectRelease(platform_expert);
  return property;
}

LSSharedFileListRef CreateLoginItemsList() {
  return LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems,
                                nullptr);
}

// The file URL of the main bundle's directory (autoreleased).
NSURL* MainBundleURL() {
  return static_cast<NSURL*>(
      Send<id(id)>(ObjCClass("NSURL"),
                   "fileURLWithPath:", Send(MainBundle(), "bundlePath")));
}

// An item without the hidden property is not hidden.
bool IsHiddenLoginItem(LSSharedFileListItemRef item) {
  CFTypeRef hidden =
      LSSharedFileListItemCopyProperty(item, kLSSharedFileListLoginItemHidden);
  ScopedRelease release(hidden);
  // Comparing pointers is enough because Core Foundation has a single true object. A missing
  // property is null and compares unequal.
  return hidden == kCFBooleanTrue;
}

}  // namespace

// Computed on the first call and then reused. Darwin 15 gives 11 and Darwin 16 gives 12; the
// subtraction simply goes on for later kernels, so Darwin 20 gives 16.
int MacOSMinorVersion() {
  static const int minor_version = [] {
    int darwin_major_version = DarwinMajorVersion();
    // An unknown kernel is reported as 0 and fails here too, so callers do not see a negative or
    // invented version.
    CHECK(darwin_major_version >= 6);
    return darwin_major_version - 4;
  }();
  return minor_version;
}

std::string GetOSDisplayName() {
  id process_info = Send(ObjCClass("NSProcessInfo"), "processInfo");
  NSString* version = static_cast<NSString*>(
      Send(process_info, "operatingSystemVersionString"));
  // The system's name changed with 10.12: a minor version of 11 still gives "OS X", 12 gives
  // "macOS".
  const char* os_name = MacOSMinorVersion() > 11 ? "macOS" : "OS X";
  return std::string(os_name) + " " + SysNSStringToUTF8(version);
}

std::string GetModelIdentifier() {
  CFTypeRef property = CopyPlatformExpertProperty(CFSTR("model"));
  ScopedRelease release(property);
  // Data that need not end in a NUL: never read past its length. Anything
  // else under the key is no model.
  CFDataRef model = CFCast<CFDataRef>(property);
  if (!model)
    return std::string();
  const StringPiece bytes(
      reinterpret_cast<const char*>(CFDataGetBytePtr(model)),
      static_cast<size_t>(CFDataGetLength(model)));
  // Without a NUL, find returns npos and the whole of the data is taken.
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// Splits an identifier at its first digit and the comma after it: "MacBookPro15,2" has them at 10
// and 12, giving "MacBookPro", 15 and 2. The outputs are written only once both numbers have
// parsed, so a false result leaves them untouched.
bool ParseModelIdentifier(const std::string& ident,
                          std::string* type,
                          int32_t* major,
                          int32_t* minor) {
  const size_t number_loc = ident.find_first_of("0123456789");
  if (number_loc == std::string::npos)
    return false;
  // The search starts at the first digit, so a comma before it does not count: "Mac,1" is refused.
  const size_t comma_loc = ident.find(',', number_loc);
  if (comma_loc == std::string::npos)
    return false;
  int major_tmp;
  int minor_tmp;
  const StringPiece text(ident);
  if (!StringToInt(text.substr(number_loc, comma_loc - number_loc),
                   &major_tmp) ||
      !StringToInt(text.substr(comma_loc + 1), &minor_tmp)) {
    return false;
  }
  *type = ident.substr(0, number_loc);
  *major = major_tmp;
  *minor = minor_tmp;
  return true;
}

std::string GetPlatformSerialNumber() {
  CFTypeRef property =
      CopyPlatformExpertProperty(CFSTR(kIOPlatformSerialNumberKey));
  ScopedRelease release(property);
  CFStringRef serial = CFCast<CFStringRef>(property);
  return serial ? SysCFStringRefToUTF8(serial) : std::string();
}

// The caller borrows the returned object and must not release it, since later calls hand out the
// same one.
CGColorSpaceRef GetGenericRGBColorSpace() {
  static const CGColorSpaceRef color_space =
      CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  return color_space;
}

CGColorSpaceRef GetSRGBColorSpace() {
  static const CGColorSpaceRef color_space =
      CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  return color_space;
}

CGColorSpaceRef GetSystemColorSpace() {
  // Asked once. If this yields null, it stays null and later calls go on to the fallback.
  static const CGColorSpaceRef display_color_space =
      CGDisplayCopyColorSpace(CGMainDisplayID());
  if (display_color_space)
    return display_color_space;
  // Threads that meet no display space at once each make a fallback; the
  // first to publish it wins and the others release theirs, so one object
  // is kept and none leaks.
  static std::atomic<CGColorSpaceRef> fallback{nullptr};
  CGColorSpaceRef kept = fallback.load(std::memory_order_acquire);
  if (kept)
    return kept;
  CGColorSpaceRef made = CGColorSpaceCreateDeviceRGB();
  // On failure the exchange stores the winner's pointer in kept, which is why kept can be returned
  // below.
  if (fallback.compare_exchange_strong(kept, made, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    return made;
  }
  CGColorSpaceRelease(made);
  return kept;
}

bool GetFileBackupExclusion(const FilePath& file_path) {
  CFURLRef url = FilePathToCFURL(file_path);
  if (!url)
    return false;
  ScopedRelease release(url);
  Boolean excluded_by_path = false;
  // The result covers exclusion of either kind; the by-path flag is needed for the call but
  // ignored. A path that cannot become a URL also reads as not excluded.
  return CSBackupIsItemExcluded(url, &excluded_by_path);
}

bool SetFileBackupExclusion(const FilePath& file_path) {
  CFURLRef url = FilePathToCFURL(file_path);
  if (!url)
    return false;
  ScopedRelease release(url);
  // As an item, not by path: the exclusion moves with the file.
  return CSBackupSetItemExcluded(url, true, false) == noErr;
}

bool RemoveQuarantineAttribute(const FilePath& file_path) {
  const char kQuarantineAttrName[] = "com.apple.quarantine";
  const int status =
      removexattr(file_path.value().c_str(), kQuarantineAttrName, 0);
  // A file that had no such attribute is already in the wanted state and counts as success. errno
  // is read only after a failed call.
  return status == 0 || errno == ENOATTR;
}

// Returns the first list entry whose resolved URL equals the main bundle's, or null. The caller
// owns the reference and must release it.
LSSharedFileListItemRef GetLoginItemForApp() {
  LSSharedFileListRef login_items = CreateLoginItemsList();
  if (!login_items)
    return nullptr;
  ScopedRelease release_list(login_items);
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(login_items, nullptr);
  ScopedRelease release_snapshot(snapshot);
  NSArray* items = CFToNSCast(snapshot);
  NSURL* url = MainBundleURL();
  // A null snapshot becomes a nil array, whose count is 0, so the loop is skipped.
  const NSUInteger count = Send<NSUInteger()>(items, "count");
  for (NSUInteger i = 0; i < count; ++i) {
    auto* item = reinterpret_cast<LSSharedFileListItemRef>(
        Send<id(NSUInteger)>(items, "objectAtIndex:", i));
    CFErrorRef error = nullptr;
    CFURLRef item_url = LSSharedFileListItemCopyResolvedURL(item, 0, &error);
    ScopedRelease release_error(error);
    ScopedRelease release_url(item_url);
    // An entry that cannot be resolved, such as one whose target is gone, is passed over so that
    // the search reaches the rest.
    if (error || !item_url)
      continue;
    if (Send<BOOL(id)>(url, "isEqual:", CFToNSCast(item_url))) {
      // The snapshot owns the item and is released on return, so the item needs a reference of its
      // own.
      CFRetain(item);
      return item;
    }
  }
  return nullptr;
}

// The pointer may be null when only presence matters. When the result is false, the value is left
// as it was.
bool CheckLoginItemStatus(bool* is_hidden) {
  LSSharedFileListItemRef item = GetLoginItemForApp();
  if (!item)
    return false;
  ScopedRelease release(item);
  if (is_hidden)
    *is_hidden = IsHiddenLoginItem(item);
  return true;
}

void AddToLoginItems(bool hide_on_startup) {
  LSSharedFileListItemRef item = GetLoginItemForApp();
  // Wrapped before the null test, so that each return below releases it. The item also stays alive
  // through its removal from the list.
  ScopedRelease release_item(item);
  if (item && IsHiddenLoginItem(item) == hide_on_startup)
    return;  // Already there, as asked.

  LSSharedFileListRef login_items = CreateLoginItemsList();
  if (!login_items)
    return;
  ScopedRelease release_list(login_items);
  // The item there has the wrong hidden state: a new one replaces it.
  if (item)
    LSSharedFileListItemRemove(login_items, item);

  // The number, the dictionary and the URL are autoreleased: they are not released here, and the
  // calling thread needs an autorelease pool.
  id hidden = Send<id(BOOL)>(ObjCClass("NSNumber"),
                             "numberWithBool:", hide_on_startup ? YES : NO);
  NSDictionary* properties = static_cast<NSDictionary*>(Send<id(id, id)>(
      ObjCClass("NSDictionary"), "dictionaryWithObject:forKey:", hidden,
      CFToNSCast(kLSSharedFileListLoginItemHidden)));
  LSSharedFileListItemRef new_item = LSSharedFileListInsertItemURL(
      login_items, kLSSharedFileListItemLast, nullptr, nullptr,
      NSToCFCast(MainBundleURL()), NSToCFCast(properties), nullptr);
  // The inserted item comes back as an owned reference, needed here only to be released.
  ScopedRelease release_new_item(new_item);
}

void RemoveFromLoginItems() {
  LSSharedFileListItemRef item = GetLoginItemForApp();
  if (!item)
    return;
  ScopedRelease release_item(item);
  LSSharedFileListRef login_items = CreateLoginItemsList();
  if (!login_items)
    return;
  ScopedRelease release_list(login_items);
  LSSharedFileListItemRemove(login_items, item);
}

bool WasLaunchedAsLoginOrResumeItem() {
  // This pair stands for the calling process rather than naming a real serial number.
  ProcessSerialNumber psn = {0, kCurrentProcess};
  ProcessInfoRec info = {};
  // The call requires the record's size to be filled in beforehand. The zeroed pointers in the
  // record ask for no name or location.
  info.processInfoLength = sizeof(info);
  if (GetProcessInformation(&psn, &info) != noErr)
    return false;
  ProcessInfoRec launcher_info = {};
  launcher_info.processInfoLength = sizeof(launcher_info);
  // The first record supplies the launcher's serial number. If the launcher can't be looked up,
  // the answer is false.
  if (GetProcessInformation(&info.processLauncher, &launcher_info) != noErr)
    return false;
  return launcher_info.processSignature == kLoginWindowSignature;
}

bool WasLaunchedAsLoginItemRestoreState() {
  if (!WasLaunchedAsLoginOrResumeItem())
    return false;
  CFPropertyListRef save_state = CFPreferencesCopyAppValue(
      CFSTR("TALLogoutSavesState"), CFSTR("com.apple.loginwindow"));
  // The login window keeps the preference only once its user changed it;
  // restoring is its default.
  if (!save_state)
    return true;
  ScopedRelease release(save_state);
  // A stored value that is not a boolean counts as false, unlike a missing one.
  CFBooleanRef restore_state = CFCast<CFBooleanRef>(save_state);
  return restore_state && CFBooleanGetValue(restore_state);
}

bool WasLaunchedAsHiddenLoginItem() {
  if (!WasLaunchedAsLoginOrResumeItem())
    return false;
  // The hidden state is read from the list as it is now, not as it was at launch. An application
  // that the login window resumed without a login item gives false.
  LSSharedFileListItemRef item = GetLoginItemForApp();
  if (!item)
    return false;
  ScopedRelease release(item);
  return IsHiddenLoginItem(item);
}

}  // namespace mac
}  // namespace base
