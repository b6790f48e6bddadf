// Core Graphics colour spaces as named objects, and no display.

#include <CoreGraphics/CoreGraphics.h>

#include <iterator>

#include "internal/cf_string.h"
#include "internal/foundation_classes.h"

// The name is neither retained nor released, so it has to outlive the object. The two create
// functions pass constants for that reason.
struct CGColorSpace : compat::internal::ObjectHeader {
  explicit CGColorSpace(CFStringRef name)
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     compat::internal::kCGColorSpaceTypeID,
                     /*immortal=*/false),
        name(name) {}
  // A constant string.
  const CFStringRef name;
};

COMPAT_CONSTANT_CFSTRING(kCGColorSpaceGenericRGB, u"kCGColorSpaceGenericRGB");
COMPAT_CONSTANT_CFSTRING(kCGColorSpaceSRGB, u"kCGColorSpaceSRGB");

namespace compat::internal {
namespace {

constexpr char16_t kDeviceRGBName[] = u"kCGColorSpaceDeviceRGB";
// std::size counts the terminating zero, which is not part of the string: 23 array elements make
// 22 units.
constinit __CFString g_device_rgb_name(kDeviceRGBName,
                                       std::size(kDeviceRGBName) - 1);
const CFStringRef kDeviceRGB = &g_device_rgb_name;

// Spaces are compared by name, so two objects created separately for the same name are equal.
Boolean ColorSpacesEqual(CFTypeRef a, CFTypeRef b) {
  return CFEqual(static_cast<CGColorSpaceRef>(const_cast<void*>(a))->name,
                 static_cast<CGColorSpaceRef>(const_cast<void*>(b))->name);
}

}  // namespace

extern constinit const CFTypeInfo kCGColorSpaceTypeInfo = {
    "CGColorSpace", &g_cf_type_class.cls, DestroyAs<CGColorSpace>,
    ColorSpacesEqual};

}  // namespace compat::internal

extern "C" {

CFTypeID CGColorSpaceGetTypeID(void) {
  return compat::internal::kCGColorSpaceTypeID;
}

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
  if (!name)
    return nullptr;
  // The name is matched by its contents, so a string the caller built itself works too. The new
  // object keeps the known constant and not the caller's string, which may be freed earlier. The
  // device RGB name is not in this list and gives null.
  for (CFStringRef known : {kCGColorSpaceGenericRGB, kCGColorSpaceSRGB}) {
    if (CFEqual(name, known))
      return new CGColorSpace(known);
  }
  return nullptr;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
  return new CGColorSpace(compat::internal::kDeviceRGB);
}

// The caller owns the reference it gets and must release it.
CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space) {
  return space ? static_cast<CFStringRef>(CFRetain(space->name)) : nullptr;
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space)
    CFRetain(space);
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space)
    CFRelease(space);
}

CGDirectDisplayID CGMainDisplayID(void) {
  return kCGNullDirectDisplay;
}

// Gives null for whatever display is asked about, in keeping with the null display that
// CGMainDisplayID reports.
CGColorSpaceRef CGDisplayCopyColorSpace(CGDirectDisplayID display) {
  return nullptr;
}

}  // extern "C"
