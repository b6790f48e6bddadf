// Core Foundation errors: a domain, a code and a dictionary of further
// information, handed back by calls that may fail, to release with
// CFRelease.
#ifndef COMPAT_COREFOUNDATION_CFERROR_H_
#define COMPAT_COREFOUNDATION_CFERROR_H_

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __CFError* CFErrorRef;
typedef CFStringRef CFErrorDomain;

extern const CFErrorDomain kCFErrorDomainPOSIX;
extern const CFErrorDomain kCFErrorDomainOSStatus;
extern const CFErrorDomain kCFErrorDomainCocoa;

// Keys of the user information.
extern const CFStringRef kCFErrorDescriptionKey;
extern const CFStringRef kCFErrorLocalizedDescriptionKey;

CFTypeID CFErrorGetTypeID(void);
// Null without a domain. The user information is copied.
CFErrorRef CFErrorCreate(CFAllocatorRef allocator,
                         CFErrorDomain domain,
                         CFIndex code,
                         CFDictionaryRef user_info);
CFErrorDomain CFErrorGetDomain(CFErrorRef error);
CFIndex CFErrorGetCode(CFErrorRef error);
// A copy of the user information; empty when the error has none.
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef error);
// The localized description when the user information has one, else "The
// operation couldn’t be completed. (<domain> error <code>.)", with " - "
// and the description entry before the ")" when there is one.
CFStringRef CFErrorCopyDescription(CFErrorRef error);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFERROR_H_
