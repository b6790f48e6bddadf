// Foundation's functions: the user's directories, the standard search
// paths, and the texts of ranges, selectors and geometry.

#include <Foundation/Foundation.h>

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "internal/cf_string.h"
#include "internal/foundation_support.h"
#include "internal/objc_runtime.h"

namespace compat::internal {
namespace {

// For strings the caller neither owns nor releases, as the directory functions return. Asking
// twice for one text is expected to give the same object, and text that is not UTF-8 to give null.
NSString* Kept(const std::string& text) {
  return static_cast<NSString*>(ObjectOf(KeptString(text)));
}

// Where each directory lies in each domain of the macOS layout; null where
// a domain has none. User paths start with "~".
struct SearchPath {
  NSSearchPathDirectory directory;
  const char* user;
  const char* local;
  const char* network;
  const char* system;
};

// One row per directory. Row order has no effect on results, because Find matches by value and the
// caller orders paths by domain and group list.
constexpr SearchPath kSearchPaths[] = {
    {NSApplicationDirectory, "~/Applications", "/Applications",
     "/Network/Applications", "/System/Applications"},
    {NSDemoApplicationDirectory, "~/Applications/Demos", "/Applications/Demos",
     "/Network/Applications/Demos", "/System/Applications/Demos"},
    {NSDeveloperApplicationDirectory, "~/Developer/Applications",
     "/Developer/Applications", "/Network/Developer/Applications",
     "/System/Developer/Applications"},
    {NSAdminApplicationDirectory, "~/Applications/Utilities",
     "/Applications/Utilities", "/Network/Applications/Utilities",
     "/System/Applications/Utilities"},
    {NSLibraryDirectory, "~/Library", "/Library", "/Network/Library",
     "/System/Library"},
    {NSDeveloperDirectory, "~/Developer", "/Developer", "/Network/Developer",
     "/System/Developer"},
    {NSUserDirectory, nullptr, "/Users", "/Network/Users", nullptr},
    {NSDocumentationDirectory, "~/Library/Documentation",
     "/Library/Documentation", "/Network/Library/Documentation",
     "/System/Library/Documentation"},
    {NSDocumentDirectory, "~/Documents", nullptr, nullptr, nullptr},
    {NSCoreServiceDirectory, nullptr, nullptr, nullptr,
     "/System/Library/CoreServices"},
    {NSAutosavedInformationDirectory, "~/Library/Autosave Information", nullptr,
     nullptr, nullptr},
    {NSDesktopDirectory, "~/Desktop", nullptr, nullptr, nullptr},
    {NSCachesDirectory, "~/Library/Caches", "/Library/Caches", nullptr,
     "/System/Library/Caches"},
    {NSApplicationSupportDirectory, "~/Library/Application Support",
     "/Library/Application Support", "/Network/Library/Application Support",
     nullptr},
    {NSDownloadsDirectory, "~/Downloads", nullptr, nullptr, nullptr},
    {NSInputMethodsDirectory, "~/Library/Input Methods",
     "/Library/Input Methods", "/Network/Library/Input Methods",
     "/System/Library/Input Methods"},
    {NSMoviesDirectory, "~/Movies", nullptr, nullptr, nullptr},
    {NSMusicDirectory, "~/Music", nullptr, nullptr, nullptr},
    {NSPicturesDirectory, "~/Pictures", nullptr, nullptr, nullptr},
    {NSPrinterDescriptionDirectory, nullptr, "/Library/Printers/PPDs",
     "/Network/Library/Printers/PPDs", "/System/Library/Printers/PPDs"},
    {NSSharedPublicDirectory, "~/Public", nullptr, nullptr, nullptr},
    {NSPreferencePanesDirectory, "~/Library/PreferencePanes",
     "/Library/PreferencePanes", nullptr, "/System/Library/PreferencePanes"},
    {NSTrashDirectory, "~/.Trash", nullptr, nullptr, nullptr},
};

// The groups: all applications, all libraries.
constexpr NSSearchPathDirectory kAllApplications[] = {
    NSApplicationDirectory, NSAdminApplicationDirectory,
    NSDeveloperApplicationDirectory, NSDemoApplicationDirectory};
// Each group member needs its own row in kSearchPaths: NSSearchPathForDirectoriesInDomains stores
// Find's result for members without a null check and dereferences it later.
constexpr NSSearchPathDirectory kAllLibraries[] = {NSLibraryDirectory,
                                                   NSDeveloperDirectory};

// Returns null for a value without a row, which includes the two group values; the caller resolves
// those before it gets here.
const SearchPath* Find(NSSearchPathDirectory directory) {
  for (const SearchPath& path : kSearchPaths) {
    if (path.directory == directory)
      return &path;
  }
  return nullptr;
}

// Replaces a leading "~" with the home directory: with HOME=/home/someone, "~/Library" becomes
// "/home/someone/Library". Paths of the other domains start with "/" and come back unchanged.
std::string Expanded(const char* path, bool expand_tilde) {
  if (!expand_tilde || path[0] != '~')
    return path;
  // Null when neither HOME nor the user database names a directory, or when its name is not UTF-8;
  // the path then keeps its tilde.
  NSString* home = NSHomeDirectory();
  if (!home)
    return path;
  std::string text = UTF8Of(reinterpret_cast<CFStringRef>(
      static_cast<ObjectHeader*>(static_cast<objc_object*>(home))));
  // The rest of the path brings its own slash, so one at the end of "/home/someone/" is dropped
  // first.
  if (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text + (path + 1);
}

// The counterpart of Kept for texts made anew on each call: they last until the surrounding
// autorelease pool drains, so a caller keeping one longer must retain it.
NSString* AutoreleasedNSString(const std::string& text) {
  return static_cast<NSString*>(AutoreleasedString(text));
}

}  // namespace

// Finds the fewest significant digits that read back as the same double. 0.1 succeeds with one
// digit and gives "0.1", where a fixed 17 digits would give 0.10000000000000001.
std::string ShortestDecimal(double value) {
  // The longest result has 24 characters, such as -1.2345678901234567e-308, so nothing is cut off.
  char text[40];
  int precision = 1;
  // Stops short of testing 17 digits because these identify any double. NaN never equals itself,
  // so it runs through the whole loop and still prints as text.
  for (; precision < 17; ++precision) {
    snprintf(text, sizeof(text), "%.*g", precision, value);
    if (strtod(text, nullptr) == value)
      break;
  }
  // Needed when the loop runs out: the buffer then holds the 16-digit attempt while precision is
  // already 17.
  snprintf(text, sizeof(text), "%.*g", precision, value);
  // Whole numbers of up to 17 digits in positional form (300, not 3e+02).
  if (const char* e = strchr(text, 'e')) {
    // 300 passes at one digit as "3e+02"; the exponent 2 then asks for 2 + 1 digits and yields
    // "300". By the same rule 1e16 is written out in full, while 1e17 and numbers with negative
    // exponents keep the exponent.
    const int exponent = atoi(e + 1);
    if (exponent >= 0 && exponent < 17 && exponent + 1 > precision)
      snprintf(text, sizeof(text), "%.*g", exponent + 1, value);
  }
  return text;
}

void LoadFoundationClasses() {
  LoadStringMethods();
  LoadCollectionMethods();
  LoadBundleMethods();
  LoadThreadMethods();
}

}  // namespace compat::internal

using compat::internal::AutoreleasedNSString;
using compat::internal::ShortestDecimal;

// Reads TMPDIR on each call, so a change shows at the next one. An empty value counts as unset,
// and the result ends in a slash: "/var/scratch" gives "/var/scratch/".
extern "C" NSString* NSTemporaryDirectory(void) {
  const char* tmpdir = getenv("TMPDIR");
  std::string directory = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
  // back() needs a non-empty string, which the fallback to "/tmp" guarantees.
  if (directory.back() != '/')
    directory += '/';
  return compat::internal::Kept(directory);
}

// A non-empty HOME wins and is returned as it stands, trailing slash included; otherwise the real
// user's entry in the user database decides.
extern "C" NSString* NSHomeDirectory(void) {
  const char* home = getenv("HOME");
  if (home && *home)
    return compat::internal::Kept(home);

  // sysconf gives -1 where there is no fixed limit, and the buffer then gets 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  // A user without an entry is not an error: getpwuid_r returns 0 and leaves result null, so both
  // are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) !=
          0 ||
      !result || !result->pw_dir || !*result->pw_dir) {
    return nullptr;
  }
  // pw_dir points into buffer, so its text has to be taken over before the function returns.
  return compat::internal::Kept(result->pw_dir);
}

// Picks the table rows first and then reads one column per requested domain, in the order user,
// local, network, system. An unknown directory, or one without a path in those domains, gives an
// empty array rather than null.
extern "C" NSArray* NSSearchPathForDirectoriesInDomains(
    NSSearchPathDirectory directory,
    NSSearchPathDomainMask domain_mask,
    BOOL expand_tilde) {
  using compat::internal::SearchPath;
  std::vector<const SearchPath*> paths;
  if (directory == NSAllApplicationsDirectory) {
    for (NSSearchPathDirectory d : compat::internal::kAllApplications)
      paths.push_back(compat::internal::Find(d));
  } else if (directory == NSAllLibrariesDirectory) {
    for (NSSearchPathDirectory d : compat::internal::kAllLibraries)
      paths.push_back(compat::internal::Find(d));
  } else if (const SearchPath* path = compat::internal::Find(directory)) {
    paths.push_back(path);
  }
  CFMutableArrayRef result =
      CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  // Skips null table entries and texts that make no string, so the array never receives a null
  // element.
  auto add = [&](const char* path) {
    if (!path)
      return;
    CFStringRef string = compat::internal::NewStringFromUTF8(
        compat::internal::Expanded(path, expand_tilde));
    if (!string)
      return;
    CFArrayAppendValue(result, string);
    // The array retained the string when it was appended; releasing the creation reference leaves
    // the array as owner.
    CFRelease(string);
  };
  // Domain by domain, each one's directories in order.
  if (domain_mask & NSUserDomainMask) {
    for (const SearchPath* path : paths)
      add(path->user);
  }
  if (domain_mask & NSLocalDomainMask) {
    for (const SearchPath* path : paths)
      add(path->local);
  }
  if (domain_mask & NSNetworkDomainMask) {
    for (const SearchPath* path : paths)
      add(path->network);
  }
  if (domain_mask & NSSystemDomainMask) {
    for (const SearchPath* path : paths)
      add(path->system);
  }
  // Hands the creation reference to the autorelease pool, so the caller must not release the
  // array.
  return static_cast<NSArray*>(compat::internal::Autoreleased(result));
}

extern "C" NSString* NSStringFromRange(NSRange range) {
  return AutoreleasedNSString("{" + std::to_string(range.location) + ", " +
                              std::to_string(range.length) + "}");
}

// A null selector gives null and never reaches sel_getName.
extern "C" NSString* NSStringFromSelector(SEL selector) {
  return selector ? AutoreleasedNSString(sel_getName(selector)) : nullptr;
}

extern "C" NSString* NSStringFromPoint(NSPoint point) {
  return AutoreleasedNSString("{" + ShortestDecimal(point.x) + ", " +
                              ShortestDecimal(point.y) + "}");
}

extern "C" NSString* NSStringFromSize(NSSize size) {
  return AutoreleasedNSString("{" + ShortestDecimal(size.width) + ", " +
                              ShortestDecimal(size.height) + "}");
}

extern "C" NSString* NSStringFromRect(NSRect rect) {
  return AutoreleasedNSString("{{" + ShortestDecimal(rect.origin.x) + ", " +
                              ShortestDecimal(rect.origin.y) + "}, {" +
                              ShortestDecimal(rect.size.width) + ", " +
                              ShortestDecimal(rect.size.height) + "}}");
}
