// Core Foundation bundles: directories with Contents/Info.plist and
// Contents/PkgInfo, read once when first asked for.

#include <CoreFoundation/CoreFoundation.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "compat/main_bundle.h"
#include "internal/cf_bundle.h"
#include "internal/cf_object.h"
#include "internal/cf_string.h"
#include "internal/cf_url.h"
#include "internal/foundation_classes.h"
#include "internal/mutex.h"
#include "internal/property_list.h"
#include "internal/small_file.h"

namespace {

// Information files are small; anything much larger is not one.
constexpr size_t kMaxInfoFileSize = 4 << 20;

}  // namespace

// A bundle's path is fixed at creation, while its information dictionary is loaded on demand. The
// mutex serialises that loading and the naming of identifiers; readers go through the atomics
// without taking it.
struct __CFBundle : compat::internal::ObjectHeader {
  __CFBundle(std::string path, bool immortal)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     compat::internal::kCFBundleTypeID,
                     immortal),
        path(std::move(path)) {}
  ~__CFBundle() {
    // Relaxed order is enough, as no other thread may still use a bundle that is being destroyed.
    // Null means the dictionary was never asked for.
    if (CFDictionaryRef loaded = info.load(std::memory_order_relaxed))
      CFRelease(loaded);
  }

  // The information dictionary, read on first use.
  CFDictionaryRef Info() {
    // The usual path takes no lock. Acquire pairs with the release store below, so a thread that
    // sees the pointer also sees the finished dictionary.
    if (CFDictionaryRef loaded = info.load(std::memory_order_acquire))
      return loaded;
    compat::internal::MutexLock lock(mutex);
    // Another thread may have loaded the dictionary while this one waited. Without this second
    // look both would store one, and the first would leak while callers still held it. The lock
    // already orders the two threads, so relaxed is enough.
    if (CFDictionaryRef loaded = info.load(std::memory_order_relaxed))
      return loaded;
    std::string error;
    CFDictionaryRef read = static_cast<CFDictionaryRef>(
        compat::internal::ReadPropertyListDictionary(
            (path + "/Contents/Info.plist").c_str(), kMaxInfoFileSize, &error));
    // A missing or unreadable file becomes an empty dictionary, which is kept like a real one.
    // Callers therefore need no null check, and a file written later is not noticed by this bundle
    // object.
    if (!read) {
      read = CFDictionaryCreate(nullptr, nullptr, nullptr, 0,
                                &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
    }
    // The bundle keeps the only reference it made, so callers get a borrowed dictionary that lasts
    // as long as the bundle.
    info.store(read, std::memory_order_release);
    return read;
  }

  const std::string path;
  compat::internal::Mutex mutex;
  std::atomic<CFDictionaryRef> info{nullptr};
  // The main bundle's identifier named by a test, if any, and every one
  // ever named: a caller may still hold a replaced one.
  std::atomic<CFStringRef> identifier_override{nullptr};
  std::vector<CFStringRef> named_identifiers COMPAT_GUARDED_BY(mutex);
};

namespace compat::internal {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The directory of the running executable, or the bundle around it when
// it lies in <bundle>/Contents/MacOS.
std::string MainBundlePath() {
  char executable[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", executable, sizeof(executable));
  // readlink adds no terminator and cuts a long path silently. A result that fills the buffer may
  // be cut, so it is treated as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(executable))
    return "/";
  std::string path(executable, static_cast<size_t>(n));
  // Drops the file name, then the bundle's inner directories: /opt/A.app/Contents/MacOS/A becomes
  // /opt/A.app/Contents/MacOS and then /opt/A.app. An executable directly in the root leaves an
  // empty path, returned as "/".
  path.erase(path.rfind('/'));
  constexpr std::string_view kExecutableDir = "/Contents/MacOS";
  if (path.size() > kExecutableDir.size() &&
      std::string_view(path).substr(path.size() - kExecutableDir.size()) ==
          kExecutableDir) {
    path.erase(path.size() - kExecutableDir.size());
  }
  return path.empty() ? "/" : path;
}

__CFBundle* MainBundle() {
  // Never freed: the main bundle lives as long as the process.
  static __CFBundle* const bundle =
      new __CFBundle(MainBundlePath(), /*immortal=*/true);
  return bundle;
}

}  // namespace

extern constinit const CFTypeInfo kCFBundleTypeInfo = {
    "CFBundle", &g_cf_type_class.cls, DestroyAs<__CFBundle>};

// Trailing slashes go, so /opt/A.app// becomes /opt/A.app, but a lone "/" stays. A relative path,
// or one that is no directory at this moment, gives null. The caller owns the new bundle.
CFBundleRef NewBundle(std::string_view path) {
  std::string directory(path);
  while (directory.size() > 1 && directory.back() == '/')
    directory.pop_back();
  if (directory.empty() || directory[0] != '/' || !IsDirectory(directory))
    return nullptr;
  return new __CFBundle(std::move(directory), /*immortal=*/false);
}

const std::string& BundlePath(CFBundleRef bundle) {
  return bundle->path;
}

// The layout is looked up on disk at each call. A directory without Contents serves as its own
// resource directory; the Resources directory itself is not checked for.
std::string BundleResourcePath(CFBundleRef bundle) {
  if (IsDirectory(bundle->path + "/Contents"))
    return bundle->path + "/Contents/Resources";
  return bundle->path;
}

bool ParsePkgInfo(std::string_view bytes, UInt32* type, UInt32* creator) {
  if (bytes.size() < 8)
    return false;
  // The step through unsigned char matters: where char is signed, a byte of 0x80 or more would
  // otherwise widen with its upper bits set and spoil the bytes above it.
  auto code = [&](size_t at) {
    return (static_cast<UInt32>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<UInt32>(static_cast<unsigned char>(bytes[at + 1]))
            << 16) |
           (static_cast<UInt32>(static_cast<unsigned char>(bytes[at + 2]))
            << 8) |
           static_cast<UInt32>(static_cast<unsigned char>(bytes[at + 3]));
  };
  *type = code(0);
  *creator = code(4);
  return true;
}

// Packs four ASCII characters, the first in the highest byte, matching ParsePkgInfo: "APPL" gives
// 0x4150504C. Null, a value that is not a string, another length or a non-ASCII character gives
// the unknown code.
UInt32 FourCharCodeOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID())
    return kUnknownFourCharCode;
  const std::u16string_view units = UnitsOf(static_cast<CFStringRef>(value));
  if (units.size() != 4)
    return kUnknownFourCharCode;
  UInt32 code = 0;
  // Units below 0x80 fit in one byte, so no character can spill into its neighbour's bits.
  for (char16_t unit : units) {
    if (unit >= 0x80)
      return kUnknownFourCharCode;
    code = (code << 8) | unit;
  }
  return code;
}

}  // namespace compat::internal

namespace compat {

// Null removes the override, and the identifier comes from Info.plist again. Earlier names stay in
// the list, since CFBundleGetIdentifier hands them out without a retain.
void SetMainBundleIdentifier(const char* identifier) {
  __CFBundle* bundle = internal::MainBundle();
  CFStringRef string = nullptr;
  if (identifier) {
    string = internal::KeptString(identifier);
    if (!string)
      abort();
  }
  internal::MutexLock lock(bundle->mutex);
  if (string)
    bundle->named_identifiers.push_back(string);
  // Release pairs with the acquire load in CFBundleGetIdentifier, so a reader that sees the
  // pointer sees a complete string.
  bundle->identifier_override.store(string, std::memory_order_release);
}

}  // namespace compat

extern "C" {

CFTypeID CFBundleGetTypeID(void) {
  return compat::internal::kCFBundleTypeID;
}

CFBundleRef CFBundleGetMainBundle(void) {
  return compat::internal::MainBundle();
}

CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundle_url) {
  if (!bundle_url)
    return nullptr;
  return compat::internal::NewBundle(bundle_url->path);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  return compat::internal::NewFileURL(bundle->path, /*is_directory=*/true);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  // Only SetMainBundleIdentifier sets this, and only on the main bundle; other bundles go straight
  // to their dictionary.
  if (CFStringRef named =
          bundle->identifier_override.load(std::memory_order_acquire)) {
    return named;
  }
  CFTypeRef value =
      CFDictionaryGetValue(bundle->Info(), CFSTR("CFBundleIdentifier"));
  // A property list can hold any type under this key, so the type is checked before the cast. The
  // string is borrowed from the dictionary and must not be released by the caller.
  return value && CFGetTypeID(value) == CFStringGetTypeID()
             ? static_cast<CFStringRef>(value)
             : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  return bundle->Info();
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle,
                                               CFStringRef key) {
  return CFDictionaryGetValue(bundle->Info(), key);
}

void CFBundleGetPackageInfo(CFBundleRef bundle,
                            UInt32* package_type,
                            UInt32* package_creator) {
  using compat::internal::FourCharCodeOf;
  UInt32 type = compat::internal::kUnknownFourCharCode;
  UInt32 creator = compat::internal::kUnknownFourCharCode;
  std::string bytes;
  std::string error;
  // PkgInfo wins when it can be read and has at least eight bytes. Otherwise both codes come from
  // Info.plist, where each falls back to the unknown code on its own.
  if (!compat::internal::ReadSmallFile(
          (bundle->path + "/Contents/PkgInfo").c_str(), 4096, &bytes, &error) ||
      !compat::internal::ParsePkgInfo(bytes, &type, &creator)) {
    CFDictionaryRef info = bundle->Info();
    type = FourCharCodeOf(
        CFDictionaryGetValue(info, CFSTR("CFBundlePackageType")));
    creator =
        FourCharCodeOf(CFDictionaryGetValue(info, CFSTR("CFBundleSignature")));
  }
  // Either output may be null when the caller wants just one of the codes.
  if (package_type)
    *package_type = type;
  if (package_creator)
    *package_creator = creator;
}

}  // extern "C"
