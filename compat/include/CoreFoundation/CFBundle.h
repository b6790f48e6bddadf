// Core Foundation bundles: directories with an information dictionary
// (Contents/Info.plist, XML form) and package information
// (Contents/PkgInfo).
//
// The main bundle is the directory of the running executable, or the
// bundle around it when the executable lies in <bundle>/Contents/MacOS. A
// command-line tool has no information file, so its main bundle has no
// identifier unless a test names one (compat/main_bundle.h).
#ifndef COMPAT_COREFOUNDATION_CFBUNDLE_H_
#define COMPAT_COREFOUNDATION_CFBUNDLE_H_

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __CFBundle* CFBundleRef;

CFTypeID CFBundleGetTypeID(void);

// The process's main bundle; never null, never freed. Not a new reference.
CFBundleRef CFBundleGetMainBundle(void);

// The bundle of the directory at the URL; null when there is no directory.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundle_url);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);

// The bundle's identifier ("CFBundleIdentifier"), or null when it has none.
// Not a new reference: it lives as long as the bundle.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);

// The information dictionary (empty when the bundle has none, or it cannot
// be read); not a new reference.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle,
                                               CFStringRef key);

// The package type and creator: from PkgInfo (its first eight bytes), else
// from the information entries "CFBundlePackageType" and
// "CFBundleSignature"; '????' for what neither gives.
void CFBundleGetPackageInfo(CFBundleRef bundle,
                            UInt32* package_type,
                            UInt32* package_creator);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFBUNDLE_H_
