// Core Graphics colours, as far as the system tells them apart by type.
#ifndef COMPAT_COREGRAPHICS_CGCOLOR_H_
#define COMPAT_COREGRAPHICS_CGCOLOR_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGColor* CGColorRef;
CFTypeID CGColorGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREGRAPHICS_CGCOLOR_H_
