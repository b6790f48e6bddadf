// The foundation's bridges to the macOS object frameworks: the bundles the
// process belongs to and the standard directories, the base bundle
// identifier, type-tested casts of Core Foundation references, the free
// conversions between Core Foundation references and the Foundation
// objects bridged to them, paths as strings and URLs, and stream output of
// Core Foundation and Foundation values for log messages.
//
//   base::FilePath library = base::mac::GetUserLibraryPath();
//   CFStringRef name = base::mac::CFCast<CFStringRef>(value);  // or null
//   NSString* text = base::mac::CFToNSCast(name);              // same object
//   LOG(INFO) << text << " " << NSMakeRange(0, 3);
//
// The overrides and the base bundle identifier are set during start-up,
// before other threads read them.
#ifndef BASE_MAC_FOUNDATION_UTIL_H_
#define BASE_MAC_FOUNDATION_UTIL_H_

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>

#include <ostream>
#include <string>

// The types of the casts that live in other frameworks, declared as those
// frameworks declare them.
typedef struct CGColor* CGColorRef;
typedef const struct __CTFont* CTFontRef;
typedef const struct __CTFontDescriptor* CTFontDescriptorRef;
typedef const struct __CTRun* CTRunRef;
typedef struct OpaqueSecACLRef* SecACLRef;
typedef struct __SecCertificate* SecCertificateRef;
typedef struct __SecKey* SecKeyRef;
typedef struct __SecPolicy* SecPolicyRef;
typedef struct OpaqueSecTrustedApplicationRef* SecTrustedApplicationRef;
typedef const struct __CFAttributedString* CFAttributedStringRef;
typedef struct __CFAttributedString* CFMutableAttributedStringRef;
typedef struct __CFCalendar* CFCalendarRef;
typedef const struct __CFCharacterSet* CFCharacterSetRef;
typedef struct __CFCharacterSet* CFMutableCharacterSetRef;
typedef const struct __CFLocale* CFLocaleRef;
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;
typedef const struct __CFTimeZone* CFTimeZoneRef;
typedef struct __CFReadStream* CFReadStreamRef;
typedef struct __CFWriteStream* CFWriteStreamRef;
class NSFont;

namespace base {

class FilePath;

namespace mac {

// The process's main bundle and its directory.
NSBundle* MainBundle();
FilePath MainBundlePath();

// The outer (framework) bundle: the override when one is set, else the main
// bundle; and its directory.
NSBundle* OuterBundle();
FilePath OuterBundlePath();
NSBundle* FrameworkBundle();
FilePath FrameworkBundlePath();

// Retain the new bundle (nil clears the override) and release the one
// stored before. The path forms store the bundle of that directory, or nil
// when there is none.
void SetOverrideOuterBundle(NSBundle* bundle);
void SetOverrideFrameworkBundle(NSBundle* bundle);
void SetOverrideOuterBundlePath(const FilePath& file_path);
void SetOverrideFrameworkBundlePath(const FilePath& file_path);

// Whether the process runs from an application bundle: the override when
// one is set, else whether the outer bundle's path ends in ".app". The
// first answer is kept until ClearAmIBundledCache.
bool AmIBundled();
void SetOverrideAmIBundled(bool value);
void ClearAmIBundledCache();

// The main bundle's "LSUIElement" information entry as a boolean (false
// when absent).
bool IsBackgroundOnlyProcess();

// The framework bundle's path for the resource, empty when it has none.
FilePath PathForFrameworkBundleResource(CFStringRef resource_name);

// The creator code of the bundle's package information, '????' when it has
// none; of the main bundle, '????' when there is none.
OSType CreatorCodeForCFBundleRef(CFBundleRef bundle);
OSType CreatorCodeForApplication();

// The first of the system's directories of that kind in the domains, with
// "~" expanded; false (`*result` untouched) when there is none.
[[nodiscard]] bool GetSearchPathDirectory(NSSearchPathDirectory directory,
                                          NSSearchPathDomainMask domain_mask,
                                          FilePath* result);
[[nodiscard]] bool GetLocalDirectory(NSSearchPathDirectory directory,
                                     FilePath* result);
[[nodiscard]] bool GetUserDirectory(NSSearchPathDirectory directory,
                                    FilePath* result);
// The user's Library directory, empty when there is none.
FilePath GetUserLibraryPath();

// The application bundle around an executable: the path up to and
// including its first component that is longer than ".app" and ends in it;
// empty when there is none. /Applications/Foo.app/Contents/MacOS/Foo gives
// /Applications/Foo.app.
FilePath GetAppBundlePath(const FilePath& exec_name);

// The identifier the system's service and temporary-file names derive
// from: the one set last with SetBaseBundleID, else
// "org.velmoran.Velmoran".
const char* BaseBundleID();
// Stores a copy of `new_base_bundle_id`; null returns to the default.
void SetBaseBundleID(const char* new_base_bundle_id);

// -retain and -release of a Foundation object.
void NSObjectRetain(void* obj);
void NSObjectRelease(void* obj);

// Toll-free bridging: each cast returns its argument as the other type and
// transfers no ownership.
#define BASE_MAC_BRIDGED_TYPES(CFRef, NSClass)            \
  inline NSClass* CFToNSCast(CFRef cf) {                  \
    return reinterpret_cast<NSClass*>(                    \
        const_cast<void*>(static_cast<const void*>(cf))); \
  }                                                       \
  inline CFRef NSToCFCast(NSClass* ns) {                  \
    return reinterpret_cast<CFRef>(ns);                   \
  }

BASE_MAC_BRIDGED_TYPES(CFArrayRef, NSArray)
BASE_MAC_BRIDGED_TYPES(CFMutableArrayRef, NSMutableArray)
BASE_MAC_BRIDGED_TYPES(CFAttributedStringRef, NSAttributedString)
BASE_MAC_BRIDGED_TYPES(CFMutableAttributedStringRef, NSMutableAttributedString)
BASE_MAC_BRIDGED_TYPES(CFCalendarRef, NSCalendar)
BASE_MAC_BRIDGED_TYPES(CFCharacterSetRef, NSCharacterSet)
BASE_MAC_BRIDGED_TYPES(CFMutableCharacterSetRef, NSMutableCharacterSet)
BASE_MAC_BRIDGED_TYPES(CFDataRef, NSData)
BASE_MAC_BRIDGED_TYPES(CFMutableDataRef, NSMutableData)
BASE_MAC_BRIDGED_TYPES(CFDateRef, NSDate)
BASE_MAC_BRIDGED_TYPES(CFDictionaryRef, NSDictionary)
BASE_MAC_BRIDGED_TYPES(CFMutableDictionaryRef, NSMutableDictionary)
BASE_MAC_BRIDGED_TYPES(CFNumberRef, NSNumber)
BASE_MAC_BRIDGED_TYPES(CFErrorRef, NSError)
BASE_MAC_BRIDGED_TYPES(CFLocaleRef, NSLocale)
BASE_MAC_BRIDGED_TYPES(CFRunLoopTimerRef, NSTimer)
BASE_MAC_BRIDGED_TYPES(CFTimeZoneRef, NSTimeZone)
BASE_MAC_BRIDGED_TYPES(CFSetRef, NSSet)
BASE_MAC_BRIDGED_TYPES(CFMutableSetRef, NSMutableSet)
BASE_MAC_BRIDGED_TYPES(CFReadStreamRef, NSInputStream)
BASE_MAC_BRIDGED_TYPES(CFWriteStreamRef, NSOutputStream)
BASE_MAC_BRIDGED_TYPES(CFMutableStringRef, NSMutableString)
BASE_MAC_BRIDGED_TYPES(CFStringRef, NSString)
BASE_MAC_BRIDGED_TYPES(CFURLRef, NSURL)
BASE_MAC_BRIDGED_TYPES(CTFontRef, NSFont)

#undef BASE_MAC_BRIDGED_TYPES

// `cf_val` as a T when its type identifier is T's (null for null or another
// type). A CTFontRef is also given for an Objective-C object of the class
// NSFont or a subclass. CFCastStrict is the same.
template <typename T>
T CFCast(const CFTypeRef& cf_val);
template <typename T>
T CFCastStrict(const CFTypeRef& cf_val);

#define BASE_MAC_DECLARE_CF_CAST(TypeRef)           \
  template <>                                       \
  TypeRef CFCast<TypeRef>(const CFTypeRef& cf_val); \
  template <>                                       \
  TypeRef CFCastStrict<TypeRef>(const CFTypeRef& cf_val);

BASE_MAC_DECLARE_CF_CAST(CFArrayRef)
BASE_MAC_DECLARE_CF_CAST(CFBagRef)
BASE_MAC_DECLARE_CF_CAST(CFBooleanRef)
BASE_MAC_DECLARE_CF_CAST(CFDataRef)
BASE_MAC_DECLARE_CF_CAST(CFDateRef)
BASE_MAC_DECLARE_CF_CAST(CFDictionaryRef)
BASE_MAC_DECLARE_CF_CAST(CFNullRef)
BASE_MAC_DECLARE_CF_CAST(CFNumberRef)
BASE_MAC_DECLARE_CF_CAST(CFSetRef)
BASE_MAC_DECLARE_CF_CAST(CFStringRef)
BASE_MAC_DECLARE_CF_CAST(CFURLRef)
BASE_MAC_DECLARE_CF_CAST(CFUUIDRef)
BASE_MAC_DECLARE_CF_CAST(CGColorRef)
BASE_MAC_DECLARE_CF_CAST(CTFontDescriptorRef)
BASE_MAC_DECLARE_CF_CAST(CTRunRef)
BASE_MAC_DECLARE_CF_CAST(CTFontRef)
BASE_MAC_DECLARE_CF_CAST(SecACLRef)
BASE_MAC_DECLARE_CF_CAST(SecCertificateRef)
BASE_MAC_DECLARE_CF_CAST(SecKeyRef)
BASE_MAC_DECLARE_CF_CAST(SecPolicyRef)
BASE_MAC_DECLARE_CF_CAST(SecTrustedApplicationRef)

#undef BASE_MAC_DECLARE_CF_CAST

// The fixed name of the reference's type ("CFArray", ...).
std::string TypeNameForCFType(CFArrayRef);
std::string TypeNameForCFType(CFBagRef);
std::string TypeNameForCFType(CFBooleanRef);
std::string TypeNameForCFType(CFDataRef);
std::string TypeNameForCFType(CFDateRef);
std::string TypeNameForCFType(CFDictionaryRef);
std::string TypeNameForCFType(CFNullRef);
std::string TypeNameForCFType(CFNumberRef);
std::string TypeNameForCFType(CFSetRef);
std::string TypeNameForCFType(CFStringRef);
std::string TypeNameForCFType(CFURLRef);
std::string TypeNameForCFType(CFUUIDRef);
std::string TypeNameForCFType(CGColorRef);
std::string TypeNameForCFType(CTFontRef);
std::string TypeNameForCFType(CTRunRef);
std::string TypeNameForCFType(SecCertificateRef);
std::string TypeNameForCFType(SecKeyRef);
std::string TypeNameForCFType(SecPolicyRef);

// The path whose text is the string's file-system representation (the
// decomposed form the file system stores), cut at its first NUL. Empty for
// nil or an empty string.
FilePath NSStringToFilePath(NSString* str);
// The path's UTF-8 text as a string (autoreleased); nil for an empty path
// or text that is not UTF-8.
NSString* FilePathToNSString(const FilePath& path);
// The file URL of the path (autoreleased), nil when FilePathToNSString is.
NSURL* FilePathToNSURL(const FilePath& path);
// A new file URL of the path, not marked as a directory, for the caller to
// release; null when the path's text is not UTF-8 (or empty).
CFURLRef FilePathToCFURL(const FilePath& path);

// The same location and length; false (`*range_out` untouched) when either
// is negative or their sum overflows.
[[nodiscard]] bool CFRangeToNSRange(CFRange range, NSRange* range_out);

// "Expected value for key <key> to be <expected_type> but it was <the
// value's type name> instead".
std::string GetValueFromDictionaryErrorMessage(CFStringRef key,
                                               const std::string& expected_type,
                                               CFTypeRef value);

}  // namespace mac
}  // namespace base

// Stream output for log messages: a string's UTF-8 text; an error's code,
// domain and description (and its user information's description in
// parentheses); a Foundation object's description, "(nil)" for nil; ranges,
// selectors, points, rectangles and sizes as Foundation writes them.
std::ostream& operator<<(std::ostream& o, const CFStringRef string);
std::ostream& operator<<(std::ostream& o, const CFErrorRef error);
std::ostream& operator<<(std::ostream& o, CFRange range);
std::ostream& operator<<(std::ostream& o, id object);
std::ostream& operator<<(std::ostream& o, NSRange range);
std::ostream& operator<<(std::ostream& o, SEL selector);
std::ostream& operator<<(std::ostream& o, NSPoint point);
std::ostream& operator<<(std::ostream& o, NSRect rect);
std::ostream& operator<<(std::ostream& o, NSSize size);

#endif  // BASE_MAC_FOUNDATION_UTIL_H_
