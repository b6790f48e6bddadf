// Displays. No display is attached here: the main display is the null
// display, which has no colour space.
#ifndef COMPAT_COREGRAPHICS_CGDIRECTDISPLAY_H_
#define COMPAT_COREGRAPHICS_CGDIRECTDISPLAY_H_

#include <CoreGraphics/CGColorSpace.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CGDirectDisplayID;
#define kCGNullDirectDisplay ((CGDirectDisplayID)0)

CGDirectDisplayID CGMainDisplayID(void);
// A new reference to the display's colour space; null for a display that
// does not exist.
CGColorSpaceRef CGDisplayCopyColorSpace(CGDirectDisplayID display);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREGRAPHICS_CGDIRECTDISPLAY_H_
