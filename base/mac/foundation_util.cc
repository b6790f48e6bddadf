#include "base/mac/foundation_util.h"

#include <CoreGraphics/CoreGraphics.h>
#include <CoreText/CoreText.h>
#include <Security/Security.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "base/files/file_path.h"
#include "base/mac/objc_message.h"
#include "base/strings/sys_string_conversions.h"

// Whether `cf` is an Objective-C object rather than an object of the type's
// own class (the platform's private test, declared as its users declare
// it).
extern "C" Boolean _CFIsObjC(CFTypeID type_id, CFTypeRef cf);

namespace base {
namespace mac {

namespace {

const char kDefaultBaseBundleID[] = "org.velmoran.Velmoran";
constexpr OSType kUnknownCreator = 0x3F3F3F3F;  // '????'

// Set during start-up; atomic so that a late reader on another thread sees
// a whole value.
std::atomic<NSBundle*> g_override_framework_bundle{nullptr};
std::atomic<NSBundle*> g_override_outer_bundle{nullptr};
std::atomic<bool> g_override_am_i_bundled{false};
std::atomic<bool> g_override_am_i_bundled_value{false};
std::atomic<bool> g_am_i_bundled_cached{false};
std::atomic<bool> g_am_i_bundled_cached_value{false};
// A copy owned here, or null for the default.
std::atomic<char*> g_base_bundle_id{nullptr};

id BundleClass() {
  return ObjCClass("NSBundle");
}

FilePath BundlePath(NSBundle* bundle) {
  return NSStringToFilePath(static_cast<NSString*>(Send(bundle, "bundlePath")));
}

void AssignOverrideBundle(NSBundle* new_bundle,
                          std::atomic<NSBundle*>* override_bundle) {
  NSBundle* old_bundle = override_bundle->load(std::memory_order_acquire);
  if (new_bundle == old_bundle)
    return;
  NSObjectRetain(new_bundle);
  override_bundle->store(new_bundle, std::memory_order_release);
  NSObjectRelease(old_bundle);
}

void AssignOverridePath(const FilePath& file_path,
                        std::atomic<NSBundle*>* override_bundle) {
  NSString* path = SysUTF8ToNSString(file_path.value());
  NSBundle* bundle = static_cast<NSBundle*>(
      Send<id(id)>(BundleClass(), "bundleWithPath:", path));
  AssignOverrideBundle(bundle, override_bundle);
}

bool UncachedAmIBundled() {
  if (g_override_am_i_bundled.load(std::memory_order_relaxed))
    return g_override_am_i_bundled_value.load(std::memory_order_relaxed);
  NSString* path = static_cast<NSString*>(Send(OuterBundle(), "bundlePath"));
  return Send<BOOL(id)>(path, "hasSuffix:", SysUTF8ToNSString(".app")) != NO;
}

template <typename T>
T CastIfType(const CFTypeRef& cf_val, CFTypeID type_id) {
  if (!cf_val || CFGetTypeID(cf_val) != type_id)
    return nullptr;
  return static_cast<T>(const_cast<void*>(cf_val));
}

bool EndsInApp(const FilePath::StringType& component) {
  constexpr char kApp[] = ".app";
  return component.size() > 4 &&
         component.compare(component.size() - 4, 4, kApp) == 0;
}

}  // namespace

NSBundle* MainBundle() {
  return static_cast<NSBundle*>(Send(BundleClass(), "mainBundle"));
}

FilePath MainBundlePath() {
  return BundlePath(MainBundle());
}

NSBundle* OuterBundle() {
  NSBundle* bundle = g_override_outer_bundle.load(std::memory_order_acquire);
  return bundle ? bundle : MainBundle();
}

FilePath OuterBundlePath() {
  return BundlePath(OuterBundle());
}

NSBundle* FrameworkBundle() {
  NSBundle* bundle =
      g_override_framework_bundle.load(std::memory_order_acquire);
  return bundle ? bundle : MainBundle();
}

FilePath FrameworkBundlePath() {
  return BundlePath(FrameworkBundle());
}

void SetOverrideOuterBundle(NSBundle* bundle) {
  AssignOverrideBundle(bundle, &g_override_outer_bundle);
}

void SetOverrideFrameworkBundle(NSBundle* bundle) {
  AssignOverrideBundle(bundle, &g_override_framework_bundle);
}

void SetOverrideOuterBundlePath(const FilePath& file_path) {
  AssignOverridePath(file_path, &g_override_outer_bundle);
}

void SetOverrideFrameworkBundlePath(const FilePath& file_path) {
  AssignOverridePath(file_path, &g_override_framework_bundle);
}

bool AmIBundled() {
  if (!g_am_i_bundled_cached.load(std::memory_order_acquire)) {
    g_am_i_bundled_cached_value.store(UncachedAmIBundled(),
                                      std::memory_order_relaxed);
    g_am_i_bundled_cached.store(true, std::memory_order_release);
  }
  return g_am_i_bundled_cached_value.load(std::memory_order_relaxed);
}

void SetOverrideAmIBundled(bool value) {
  g_override_am_i_bundled_value.store(value, std::memory_order_relaxed);
  g_override_am_i_bundled.store(true, std::memory_order_relaxed);
}

void ClearAmIBundledCache() {
  g_am_i_bundled_cached.store(false, std::memory_order_release);
}

bool IsBackgroundOnlyProcess() {
  id info = Send(MainBundle(), "infoDictionary");
  id value =
      Send<id(id)>(info, "objectForKey:", SysUTF8ToNSString("LSUIElement"));
  return Send<BOOL()>(value, "boolValue") != NO;
}

FilePath PathForFrameworkBundleResource(CFStringRef resource_name) {
  NSString* path = static_cast<NSString*>(Send<id(id, id)>(
      FrameworkBundle(), "pathForResource:ofType:", CFToNSCast(resource_name),
      nil));
  return NSStringToFilePath(path);
}

OSType CreatorCodeForCFBundleRef(CFBundleRef bundle) {
  OSType creator = kUnknownCreator;
  CFBundleGetPackageInfo(bundle, nullptr, &creator);
  return creator;
}

OSType CreatorCodeForApplication() {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle)
    return kUnknownCreator;
  return CreatorCodeForCFBundleRef(bundle);
}

bool GetSearchPathDirectory(NSSearchPathDirectory directory,
                            NSSearchPathDomainMask domain_mask,
                            FilePath* result) {
  NSArray* dirs = NSSearchPathForDirectoriesInDomains(directory, domain_mask,
                                                      /*expand_tilde=*/YES);
  if (Send<NSUInteger()>(dirs, "count") < 1)
    return false;
  *result = NSStringToFilePath(
      static_cast<NSString*>(Send<id(NSUInteger)>(dirs, "objectAtIndex:", 0)));
  return true;
}

bool GetLocalDirectory(NSSearchPathDirectory directory, FilePath* result) {
  return GetSearchPathDirectory(directory, NSLocalDomainMask, result);
}

bool GetUserDirectory(NSSearchPathDirectory directory, FilePath* result) {
  return GetSearchPathDirectory(directory, NSUserDomainMask, result);
}

FilePath GetUserLibraryPath() {
  FilePath user_library_path;
  if (!GetUserDirectory(NSLibraryDirectory, &user_library_path))
    return FilePath();
  return user_library_path;
}

FilePath GetAppBundlePath(const FilePath& exec_name) {
  std::vector<FilePath::StringType> components;
  exec_name.GetComponents(&components);
  if (components.empty())
    return FilePath();

  // The first component may be the bundle itself ("Foo.app" alone).
  if (EndsInApp(components[0]))
    return FilePath(components[0]);

  FilePath::StringType bundle_name = components[0];
  if (bundle_name.back() != '/')
    bundle_name += '/';
  for (size_t i = 1; i < components.size(); ++i) {
    bundle_name += components[i];
    if (EndsInApp(components[i]))
      return FilePath(bundle_name);
    bundle_name += '/';
  }
  return FilePath();
}

const char* BaseBundleID() {
  const char* id = g_base_bundle_id.load(std::memory_order_acquire);
  return id ? id : kDefaultBaseBundleID;
}

void SetBaseBundleID(const char* new_base_bundle_id) {
  char* old_id = g_base_bundle_id.load(std::memory_order_acquire);
  if (new_base_bundle_id == old_id)
    return;
  // Copy before freeing: the new text may be the one stored.
  char* copy = new_base_bundle_id ? strdup(new_base_bundle_id) : nullptr;
  g_base_bundle_id.store(copy, std::memory_order_release);
  free(old_id);
}

void NSObjectRetain(void* obj) {
  Send(static_cast<id>(obj), "retain");
}

void NSObjectRelease(void* obj) {
  Send<void()>(static_cast<id>(obj), "release");
}

#define BASE_MAC_DEFINE_CF_CAST(TypeCF)                            \
  template <>                                                      \
  TypeCF##Ref CFCast<TypeCF##Ref>(const CFTypeRef& cf_val) {       \
    return CastIfType<TypeCF##Ref>(cf_val, TypeCF##GetTypeID());   \
  }                                                                \
  template <>                                                      \
  TypeCF##Ref CFCastStrict<TypeCF##Ref>(const CFTypeRef& cf_val) { \
    return CFCast<TypeCF##Ref>(cf_val);                            \
  }

BASE_MAC_DEFINE_CF_CAST(CFArray)
BASE_MAC_DEFINE_CF_CAST(CFBag)
BASE_MAC_DEFINE_CF_CAST(CFBoolean)
BASE_MAC_DEFINE_CF_CAST(CFData)
BASE_MAC_DEFINE_CF_CAST(CFDate)
BASE_MAC_DEFINE_CF_CAST(CFDictionary)
BASE_MAC_DEFINE_CF_CAST(CFNull)
BASE_MAC_DEFINE_CF_CAST(CFNumber)
BASE_MAC_DEFINE_CF_CAST(CFSet)
BASE_MAC_DEFINE_CF_CAST(CFString)
BASE_MAC_DEFINE_CF_CAST(CFURL)
BASE_MAC_DEFINE_CF_CAST(CFUUID)
BASE_MAC_DEFINE_CF_CAST(CGColor)
BASE_MAC_DEFINE_CF_CAST(CTFontDescriptor)
BASE_MAC_DEFINE_CF_CAST(CTRun)
BASE_MAC_DEFINE_CF_CAST(SecACL)
BASE_MAC_DEFINE_CF_CAST(SecCertificate)
BASE_MAC_DEFINE_CF_CAST(SecKey)
BASE_MAC_DEFINE_CF_CAST(SecPolicy)
BASE_MAC_DEFINE_CF_CAST(SecTrustedApplication)

#undef BASE_MAC_DEFINE_CF_CAST

// A font may also be an AppKit font object bridged to the type.
template <>
CTFontRef CFCast<CTFontRef>(const CFTypeRef& cf_val) {
  if (!cf_val)
    return nullptr;
  if (CFGetTypeID(cf_val) == CTFontGetTypeID())
    return static_cast<CTFontRef>(cf_val);
  if (!_CFIsObjC(CTFontGetTypeID(), cf_val))
    return nullptr;
  id ns_val = static_cast<id>(const_cast<void*>(cf_val));
  if (Send<BOOL(Class)>(ns_val, "isKindOfClass:", objc_getClass("NSFont")))
    return static_cast<CTFontRef>(cf_val);
  return nullptr;
}

template <>
CTFontRef CFCastStrict<CTFontRef>(const CFTypeRef& cf_val) {
  return CFCast<CTFontRef>(cf_val);
}

#define BASE_MAC_TYPE_NAME(TypeCF)             \
  std::string TypeNameForCFType(TypeCF##Ref) { \
    return #TypeCF;                            \
  }

BASE_MAC_TYPE_NAME(CFArray)
BASE_MAC_TYPE_NAME(CFBag)
BASE_MAC_TYPE_NAME(CFBoolean)
BASE_MAC_TYPE_NAME(CFData)
BASE_MAC_TYPE_NAME(CFDate)
BASE_MAC_TYPE_NAME(CFDictionary)
BASE_MAC_TYPE_NAME(CFNull)
BASE_MAC_TYPE_NAME(CFNumber)
BASE_MAC_TYPE_NAME(CFSet)
BASE_MAC_TYPE_NAME(CFString)
BASE_MAC_TYPE_NAME(CFURL)
BASE_MAC_TYPE_NAME(CFUUID)
BASE_MAC_TYPE_NAME(CGColor)
BASE_MAC_TYPE_NAME(CTFont)
BASE_MAC_TYPE_NAME(CTRun)
BASE_MAC_TYPE_NAME(SecCertificate)
BASE_MAC_TYPE_NAME(SecKey)
BASE_MAC_TYPE_NAME(SecPolicy)

#undef BASE_MAC_TYPE_NAME

FilePath NSStringToFilePath(NSString* str) {
  CFStringRef cf_str = NSToCFCast(str);
  if (!cf_str || CFStringGetLength(cf_str) == 0)
    return FilePath();
  std::vector<char> buffer(static_cast<size_t>(
      CFStringGetMaximumSizeOfFileSystemRepresentation(cf_str)));
  if (buffer.empty() ||
      !CFStringGetFileSystemRepresentation(
          cf_str, buffer.data(), static_cast<CFIndex>(buffer.size()))) {
    return FilePath();
  }
  // The representation is NUL-terminated; a NUL inside the string ends the
  // path there.
  return FilePath(FilePath::StringType(buffer.data()));
}

NSString* FilePathToNSString(const FilePath& path) {
  if (path.empty())
    return nil;
  return static_cast<NSString*>(Send<id(const char*)>(
      ObjCClass("NSString"), "stringWithUTF8String:", path.value().c_str()));
}

NSURL* FilePathToNSURL(const FilePath& path) {
  NSString* path_string = FilePathToNSString(path);
  if (!path_string)
    return nil;
  return static_cast<NSURL*>(
      Send<id(id)>(ObjCClass("NSURL"), "fileURLWithPath:", path_string));
}

CFURLRef FilePathToCFURL(const FilePath& path) {
  CFStringRef path_string = CFStringCreateWithBytes(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.value().data()),
      static_cast<CFIndex>(path.value().length()), kCFStringEncodingUTF8,
      false);
  if (!path_string)
    return nullptr;
  CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path_string,
                                               kCFURLPOSIXPathStyle, false);
  CFRelease(path_string);
  return url;
}

bool CFRangeToNSRange(CFRange range, NSRange* range_out) {
  CFIndex end;
  if (range.location < 0 || range.length < 0 ||
      __builtin_add_overflow(range.location, range.length, &end)) {
    return false;
  }
  range_out->location = static_cast<NSUInteger>(range.location);
  range_out->length = static_cast<NSUInteger>(range.length);
  return true;
}

std::string GetValueFromDictionaryErrorMessage(CFStringRef key,
                                               const std::string& expected_type,
                                               CFTypeRef value) {
  CFStringRef actual_type = CFCopyTypeIDDescription(CFGetTypeID(value));
  std::string message = "Expected value for key " + SysCFStringRefToUTF8(key) +
                        " to be " + expected_type + " but it was " +
                        SysCFStringRefToUTF8(actual_type) + " instead";
  CFRelease(actual_type);
  return message;
}

}  // namespace mac
}  // namespace base

std::ostream& operator<<(std::ostream& o, const CFStringRef string) {
  return o << base::SysCFStringRefToUTF8(string);
}

std::ostream& operator<<(std::ostream& o, const CFErrorRef error) {
  CFStringRef description = CFErrorCopyDescription(error);
  CFDictionaryRef user_info = CFErrorCopyUserInfo(error);
  CFStringRef error_description = nullptr;
  if (user_info) {
    error_description = static_cast<CFStringRef>(
        CFDictionaryGetValue(user_info, kCFErrorDescriptionKey));
  }
  o << "Code: " << CFErrorGetCode(error)
    << " Domain: " << CFErrorGetDomain(error) << " Desc: " << description;
  if (error_description)
    o << "(" << error_description << ")";
  if (user_info)
    CFRelease(user_info);
  CFRelease(description);
  return o;
}

std::ostream& operator<<(std::ostream& o, CFRange range) {
  return o << NSStringFromRange(
             NSMakeRange(static_cast<NSUInteger>(range.location),
                         static_cast<NSUInteger>(range.length)));
}

std::ostream& operator<<(std::ostream& o, id object) {
  if (!object)
    return o << "(nil)";
  return o << base::SysNSStringToUTF8(
             static_cast<NSString*>(base::mac::Send(object, "description")));
}

std::ostream& operator<<(std::ostream& o, NSRange range) {
  return o << NSStringFromRange(range);
}

std::ostream& operator<<(std::ostream& o, SEL selector) {
  return o << NSStringFromSelector(selector);
}

std::ostream& operator<<(std::ostream& o, NSPoint point) {
  return o << NSStringFromPoint(point);
}

std::ostream& operator<<(std::ostream& o, NSRect rect) {
  return o << NSStringFromRect(rect);
}

std::ostream& operator<<(std::ostream& o, NSSize size) {
  return o << NSStringFromSize(size);
}
