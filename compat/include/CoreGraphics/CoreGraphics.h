// Core Graphics: the parts the system uses, one header each.
#ifndef COMPAT_COREGRAPHICS_COREGRAPHICS_H_
#define COMPAT_COREGRAPHICS_COREGRAPHICS_H_

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreGraphics/CGGeometry.h>

#endif  // COMPAT_COREGRAPHICS_COREGRAPHICS_H_
