// The session login-items list as XDG autostart entries (see
// CoreServices/CoreServices.h).

#include <CoreServices/CoreServices.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/autostart_entry.h"
#include "internal/cf_string.h"
#include "internal/cf_url.h"
#include "internal/descriptors.h"
#include "internal/eintr.h"
#include "internal/foundation_classes.h"
#include "internal/small_file.h"

struct OpaqueLSSharedFileListRef : compat::internal::ObjectHeader {
  explicit OpaqueLSSharedFileListRef(std::string directory)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     compat::internal::kLSSharedFileListTypeID,
                     /*immortal=*/false),
        directory(std::move(directory)) {}
  // Where the entries live; empty when there is no home to put them in.
  const std::string directory;
};

// One login item as it was when listed or inserted. Later changes to the file do not reach it, and
// removing the file does not invalidate the object.
struct OpaqueLSSharedFileListItemRef : compat::internal::ObjectHeader {
  OpaqueLSSharedFileListItemRef(std::string file,
                                compat::internal::AutostartEntry entry)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     compat::internal::kLSSharedFileListItemTypeID,
                     /*immortal=*/false),
        file(std::move(file)),
        entry(std::move(entry)) {}
  // The entry's file.
  const std::string file;
  const compat::internal::AutostartEntry entry;
};

COMPAT_CONSTANT_CFSTRING(kLSSharedFileListSessionLoginItems,
                         u"com.apple.LSSharedFileList.SessionLoginItems");
COMPAT_CONSTANT_CFSTRING(kLSSharedFileListLoginItemHidden,
                         u"com.apple.loginitem.HideOnLaunch");

namespace compat::internal {
namespace {

// Entries are small; anything much larger is no autostart entry.
constexpr size_t kMaxEntrySize = 64 << 10;

// The position markers: constant objects of the item type that are no
// items (nothing reads their fields).
struct Marker : ObjectHeader {
  // Immortal, because callers may retain and release a marker like any item although it was never
  // allocated.
  constexpr Marker()
      : ObjectHeader(&g_cf_type_class.cls,
                     kLSSharedFileListItemTypeID,
                     /*immortal=*/true) {}
};
constinit Marker g_before_first;
constinit Marker g_last;

// Compares addresses as plain headers, since a marker has no file or entry behind its header.
// Every function that reads an item's fields must ask this first.
bool IsMarker(LSSharedFileListItemRef item) {
  return static_cast<ObjectHeader*>(item) == &g_before_first ||
         static_cast<ObjectHeader*>(item) == &g_last;
}

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart (a relative
// XDG_CONFIG_HOME is ignored, as the XDG rules say).
std::string AutostartDirectory() {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/')
    return std::string(config) + "/autostart";
  const char* home = getenv("HOME");
  if (home && home[0] == '/')
    return std::string(home) + "/.config/autostart";
  return std::string();
}

// Creates each missing parent in turn, then the directory itself. For "/a/b" the prefixes are "/a"
// and "/a/b"; the last search finds no slash, which makes the prefix the whole path and ends the
// loop.
bool MakeDirectories(const std::string& path) {
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  // An existing regular file also gives EEXIST above, so success depends on the final path really
  // being a directory.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry's file name: the bundle's name without ".app", of characters
// that are safe in any file name.
std::string EntryStem(const std::string& path) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole path. A
  // trailing slash leaves an empty name, handled below.
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
    name.resize(name.size() - 4);
  // Works on bytes, so a character of several UTF-8 bytes becomes several underscores. "Probe App"
  // becomes "Probe_App".
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' &&
        c != '-') {
      c = '_';
    }
  }
  // The snapshot skips names with a leading dot, so such an entry would never be listed. ".tool"
  // becomes "login-item.tool".
  if (name.empty() || name[0] == '.')
    name.insert(0, "login-item");
  return name;
}

// Writes `text` to a fresh "<stem>[-N].desktop" in `directory` without
// replacing any file: written whole under a temporary name first, then
// linked to the first free name. The file's path, or empty.
std::string WriteNewEntry(const std::string& directory,
                          const std::string& stem,
                          const std::string& text) {
  // The temporary file is in the same directory because a hard link cannot cross file systems. Its
  // leading dot keeps a snapshot from listing it half-written.
  std::string temporary = directory + "/.login-item-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0)
    return std::string();
  bool written = fchmod(fd, 0600) == 0;
  // write may take just part of the text, so the loop goes on from where it stopped. A result of 0
  // counts as failure, or the loop might never end.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = internal::RetryOnEintr(
        [&] { return write(fd, text.data() + done, text.size() - done); });
    written = n > 0;
    if (written)
      done += static_cast<size_t>(n);
  }
  // The close comes first in the expression so that it happens even after a failed write; its own
  // failure also counts, as it may report lost data.
  written = RawClose(fd) == 0 && written;
  std::string path;
  // Tries "stem.desktop", then "stem-2.desktop" up to "stem-999.desktop". link fails on an
  // existing name where rename would replace it, so two programs adding entries at once cannot
  // overwrite each other.
  for (int n = 1; written && n < 1000; ++n) {
    const std::string candidate = directory + "/" + stem +
                                  (n == 1 ? "" : "-" + std::to_string(n)) +
                                  ".desktop";
    if (link(temporary.c_str(), candidate.c_str()) == 0) {
      path = candidate;
      break;
    }
    // Only a taken name is worth another try; other errors would most likely repeat for each
    // candidate.
    if (errno != EEXIST)
      break;
  }
  // After a successful link the file lives on under its final name. After a failure this removes
  // its only name, so nothing is left behind.
  unlink(temporary.c_str());
  return path;
}

// A missing file or parent directory has its own status; other errno values are added to the POSIX
// base, so EACCES gives kPOSIXErrorBase + EACCES.
OSStatus StatusOf(int error) {
  return error == ENOENT || error == ENOTDIR ? fnfErr : kPOSIXErrorBase + error;
}

// Tells "not stated" from "stated as false": no dictionary, no such key or a value of another type
// gives no state, while kCFBooleanFalse or the number 0 gives false.
std::optional<bool> HiddenProperty(CFDictionaryRef properties) {
  if (!properties)
    return std::nullopt;
  CFTypeRef value =
      CFDictionaryGetValue(properties, kLSSharedFileListLoginItemHidden);
  if (!value)
    return std::nullopt;
  if (CFGetTypeID(value) == CFBooleanGetTypeID())
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    long long number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType,
                     &number);
    return number != 0;
  }
  return std::nullopt;
}

}  // namespace

extern constinit const CFTypeInfo kLSSharedFileListTypeInfo = {
    "LSSharedFileList", &g_cf_type_class.cls,
    DestroyAs<OpaqueLSSharedFileListRef>};
extern constinit const CFTypeInfo kLSSharedFileListItemTypeInfo = {
    "LSSharedFileListItem", &g_cf_type_class.cls,
    DestroyAs<OpaqueLSSharedFileListItemRef>};

}  // namespace compat::internal

extern "C" {

// The cast is needed because a marker is not an item object; only its address and header may be
// used.
const LSSharedFileListItemRef kLSSharedFileListItemBeforeFirst =
    reinterpret_cast<LSSharedFileListItemRef>(
        &compat::internal::g_before_first);
const LSSharedFileListItemRef kLSSharedFileListItemLast =
    reinterpret_cast<LSSharedFileListItemRef>(&compat::internal::g_last);

CFTypeID LSSharedFileListGetTypeID(void) {
  return compat::internal::kLSSharedFileListTypeID;
}

CFTypeID LSSharedFileListItemGetTypeID(void) {
  return compat::internal::kLSSharedFileListItemTypeID;
}

LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef allocator,
                                           CFStringRef list_type,
                                           CFTypeRef list_options) {
  // The null test must precede CFEqual. The directory is worked out once, here, so later changes
  // to the environment do not move an existing list.
  if (!list_type || !CFEqual(list_type, kLSSharedFileListSessionLoginItems))
    return nullptr;
  return new OpaqueLSSharedFileListRef(compat::internal::AutostartDirectory());
}

CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef list,
                                        UInt32* seed) {
  // The seed is 0 for every snapshot, so callers cannot use it to detect changes.
  if (seed)
    *seed = 0;
  CFMutableArrayRef items =
      CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  std::vector<std::string> names;
  // With no home, or a directory that does not exist yet, the snapshot is an empty array, not
  // null.
  if (DIR* dir = list->directory.empty() ? nullptr
                                         : opendir(list->directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // ".desktop" has 8 characters, so the size test demands at least one character before it.
      if (name[0] != '.' && name.size() > 8 &&
          name.compare(name.size() - 8, 8, ".desktop") == 0) {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order. Sorting by bytes puts "Probe_App-2.desktop" before
  // "Probe_App.desktop", since '-' is less than '.'.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string file = list->directory + "/" + name;
    std::string text;
    std::string error;
    compat::internal::AutostartEntry entry;
    // Entries that cannot be read, or stand for deleted ones, are no items.
    if (!compat::internal::ReadSmallFile(
            file.c_str(), compat::internal::kMaxEntrySize, &text, &error) ||
        !compat::internal::ParseAutostartEntry(text, &entry, &error) ||
        entry.deleted) {
      continue;
    }
    // The new item starts with one reference and the array takes its own, so releasing ours leaves
    // the array as the owner.
    auto* item = new OpaqueLSSharedFileListItemRef(file, std::move(entry));
    CFArrayAppendValue(items, item);
    CFRelease(item);
  }
  return items;
}

CFURLRef LSSharedFileListItemCopyResolvedURL(
    LSSharedFileListItemRef item,
    LSSharedFileListResolutionFlags flags,
    CFErrorRef* error) {
  if (!item || compat::internal::IsMarker(item)) {
    if (error)
      *error =
          CFErrorCreate(nullptr, kCFErrorDomainOSStatus, paramErr, nullptr);
    return nullptr;
  }
  const std::string& path = item->entry.exec_path;
  struct stat info;
  CFURLRef url = nullptr;
  // Only an absolute path that exists resolves. A bare command name gives fnfErr, as PATH is not
  // searched. stat also tells whether the URL is that of a directory.
  if (!path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0)
    url = compat::internal::NewFileURL(path, S_ISDIR(info.st_mode));
  if (!url && error)
    *error = CFErrorCreate(nullptr, kCFErrorDomainOSStatus, fnfErr, nullptr);
  return url;
}

CFTypeRef LSSharedFileListItemCopyProperty(LSSharedFileListItemRef item,
                                           CFStringRef name) {
  // The marker test stands before the read of the entry, and an item without a recorded state
  // gives null, not false.
  if (!item || compat::internal::IsMarker(item) || !name ||
      !CFEqual(name, kLSSharedFileListLoginItemHidden) ||
      !item->entry.login_item_hidden) {
    return nullptr;
  }
  return *item->entry.login_item_hidden ? kCFBooleanTrue : kCFBooleanFalse;
}

// Always adds a new file, even for a URL already listed. The requested position, the icon and the
// properties to clear have no effect; an item's place follows from its file name.
LSSharedFileListItemRef LSSharedFileListInsertItemURL(
    LSSharedFileListRef list,
    LSSharedFileListItemRef insert_after,
    CFStringRef display_name,
    IconRef icon,
    CFURLRef url,
    CFDictionaryRef properties_to_set,
    CFArrayRef properties_to_clear) {
  if (!list || !url || list->directory.empty() ||
      !compat::internal::MakeDirectories(list->directory)) {
    return nullptr;
  }
  const std::string& path = url->path;
  compat::internal::AutostartEntry entry;
  entry.exec_path = path;
  // The display name goes into the entry only. The file name comes from the path in either case.
  entry.name = display_name ? compat::internal::UTF8Of(display_name)
                            : compat::internal::EntryStem(path);
  entry.login_item_hidden = compat::internal::HiddenProperty(properties_to_set);
  const std::string file = compat::internal::WriteNewEntry(
      list->directory, compat::internal::EntryStem(path),
      compat::internal::FormatAutostartEntry(entry.name, entry.exec_path,
                                             entry.login_item_hidden));
  if (file.empty())
    return nullptr;
  // The entry is moved last, since the text written above is formatted from its fields.
  return new OpaqueLSSharedFileListItemRef(file, std::move(entry));
}

OSStatus LSSharedFileListItemRemove(LSSharedFileListRef list,
                                    LSSharedFileListItemRef item) {
  if (!list || !item || compat::internal::IsMarker(item))
    return paramErr;
  // Only the file goes away; the caller still holds the item, and removing it again gives fnfErr.
  if (unlink(item->file.c_str()) != 0)
    return compat::internal::StatusOf(errno);
  return noErr;
}

}  // extern "C"
