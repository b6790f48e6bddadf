// Core Foundation bundles: the process's main bundle and its identifier.
//
// A program that is not built as an application bundle (a command-line
// tool) has a main bundle without an identifier, which is what this layer
// reports unless a test names one (compat/main_bundle.h).
#ifndef COMPAT_COREFOUNDATION_CFBUNDLE_H_
#define COMPAT_COREFOUNDATION_CFBUNDLE_H_

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __CFBundle* CFBundleRef;

// The process's main bundle; never null, never freed. Not a new reference.
CFBundleRef CFBundleGetMainBundle(void);

// The bundle's identifier ("CFBundleIdentifier"), or null when it has none.
// Not a new reference: it lives as long as the bundle.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFBUNDLE_H_
