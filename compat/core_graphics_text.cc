// The identifiers of the Core Graphics and Core Text types the system
// tells apart (no objects of them are made here).

#include <CoreGraphics/CoreGraphics.h>
#include <CoreText/CoreText.h>

#include "internal/cf_object.h"

extern "C" {

CFTypeID CGColorGetTypeID(void) {
  return compat::internal::kCGColorTypeID;
}

CFTypeID CTFontGetTypeID(void) {
  return compat::internal::kCTFontTypeID;
}

CFTypeID CTFontDescriptorGetTypeID(void) {
  return compat::internal::kCTFontDescriptorTypeID;
}

CFTypeID CTRunGetTypeID(void) {
  return compat::internal::kCTRunTypeID;
}

}  // extern "C"
