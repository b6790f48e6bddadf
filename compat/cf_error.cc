// Core Foundation errors.

#include <CoreFoundation/CoreFoundation.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "internal/cf_string.h"

// Takes over one reference each to domain and user_info without retaining, and gives both back on
// destruction. Neither is null: CFErrorCreate refuses a null domain and CopyDictionary supplies an
// empty dictionary.
struct __CFError : compat::internal::ObjectHeader {
  __CFError(CFStringRef domain, CFIndex code, CFDictionaryRef user_info)
      : ObjectHeader(&compat::internal::g_cf_error_class.cls,
                     compat::internal::kCFErrorTypeID,
                     /*immortal=*/false),
        domain(domain),
        code(code),
        user_info(user_info) {}
  ~__CFError() {
    CFRelease(domain);
    CFRelease(user_info);
  }
  const CFStringRef domain;
  const CFIndex code;
  const CFDictionaryRef user_info;
};

COMPAT_CONSTANT_CFSTRING(kCFErrorDomainPOSIX, u"NSPOSIXErrorDomain");
COMPAT_CONSTANT_CFSTRING(kCFErrorDomainOSStatus, u"NSOSStatusErrorDomain");
COMPAT_CONSTANT_CFSTRING(kCFErrorDomainCocoa, u"NSCocoaErrorDomain");
COMPAT_CONSTANT_CFSTRING(kCFErrorDescriptionKey, u"NSDescription");
COMPAT_CONSTANT_CFSTRING(kCFErrorLocalizedDescriptionKey,
                         u"NSLocalizedDescription");

namespace compat::internal {
namespace {

// Makes an immutable shallow copy, so later changes to the caller's dictionary do not show in the
// error. The copy retains keys and values as Core Foundation objects, so the source must hold such
// objects. Null gives an empty dictionary.
CFDictionaryRef CopyDictionary(CFDictionaryRef source) {
  const CFIndex count = source ? CFDictionaryGetCount(source) : 0;
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  if (count)
    CFDictionaryGetKeysAndValues(source, keys.data(), values.data());
  return CFDictionaryCreate(nullptr, keys.data(), values.data(), count,
                            &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// Returns a borrowed string, or null when the entry is missing or holds another type, so a wrongly
// typed entry counts as absent.
CFStringRef StringEntry(CFDictionaryRef dictionary, CFStringRef key) {
  CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  return value && CFGetTypeID(value) == CFStringGetTypeID()
             ? static_cast<CFStringRef>(value)
             : nullptr;
}

}  // namespace

extern constinit const CFTypeInfo kCFErrorTypeInfo = {
    "CFError", &g_cf_error_class.cls, DestroyAs<__CFError>};

}  // namespace compat::internal

extern "C" {

CFTypeID CFErrorGetTypeID(void) {
  return compat::internal::kCFErrorTypeID;
}

CFErrorRef CFErrorCreate(CFAllocatorRef allocator,
                         CFErrorDomain domain,
                         CFIndex code,
                         CFDictionaryRef user_info) {
  if (!domain)
    return nullptr;
  // This is the reference that ~__CFError later releases.
  CFRetain(domain);
  return new __CFError(domain, code,
                       compat::internal::CopyDictionary(user_info));
}

CFErrorDomain CFErrorGetDomain(CFErrorRef error) {
  return error->domain;
}

CFIndex CFErrorGetCode(CFErrorRef error) {
  return error->code;
}

// Never null, even for an error made without user info. The caller must release it.
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef error) {
  return static_cast<CFDictionaryRef>(CFRetain(error->user_info));
}

CFStringRef CFErrorCopyDescription(CFErrorRef error) {
  using compat::internal::StringEntry;
  // A localized description is the whole text; domain and code are not added.
  if (CFStringRef localized =
          StringEntry(error->user_info, kCFErrorLocalizedDescriptionKey)) {
    return static_cast<CFStringRef>(CFRetain(localized));
  }
  std::string text = "The operation couldn\u2019t be completed. (" +
                     compat::internal::UTF8Of(error->domain) + " error " +
                     std::to_string(error->code);
  // Closes the parenthesis in one of two ways. For NSPOSIXErrorDomain and code 2 the text ends in
  // (NSPOSIXErrorDomain error 2.), or with the description Missing in (NSPOSIXErrorDomain error 2
  // - Missing).
  if (CFStringRef description =
          StringEntry(error->user_info, kCFErrorDescriptionKey)) {
    text += " - " + compat::internal::UTF8Of(description) + ")";
  } else {
    text += ".)";
  }
  return compat::internal::NewStringFromUTF8(text);
}

}  // extern "C"
