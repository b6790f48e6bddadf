// Core Graphics colour spaces, as named objects: generic RGB, sRGB and the
// device RGB space (what drawing falls back to without a display's own).
#ifndef COMPAT_COREGRAPHICS_CGCOLORSPACE_H_
#define COMPAT_COREGRAPHICS_CGCOLORSPACE_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGColorSpace* CGColorSpaceRef;

extern const CFStringRef kCGColorSpaceGenericRGB;
extern const CFStringRef kCGColorSpaceSRGB;

CFTypeID CGColorSpaceGetTypeID(void);
// A new colour space of that name; null for a name not listed above.
CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
// A new device RGB colour space (named "kCGColorSpaceDeviceRGB").
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
// The space's name, a new reference.
CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space);
// CFRetain and CFRelease that accept null.
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREGRAPHICS_CGCOLORSPACE_H_
