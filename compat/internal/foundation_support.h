// What the layer's Foundation methods share: moving between objects and
// Core Foundation references, and handing results out autoreleased.
#ifndef COMPAT_INTERNAL_FOUNDATION_SUPPORT_H_
#define COMPAT_INTERNAL_FOUNDATION_SUPPORT_H_

#include <CoreFoundation/CoreFoundation.h>
#include <objc/runtime.h>

#include <string>
#include <string_view>

#include "compat/internal/cf_object.h"

namespace compat::internal {

// The object of a Core Foundation reference (they are the same object).
inline id ObjectOf(CFTypeRef cf) {
  return cf ? HeaderOf(cf) : nil;
}

// A new reference handed out autoreleased, as Foundation's convenience
// constructors do; null stays nil.
inline id Autoreleased(CFTypeRef owned) {
  if (!owned)
    return nil;
  id object = ObjectOf(owned);
  AutoreleaseObject(object);
  return object;
}

// A new string from UTF-8, autoreleased; nil when the bytes are not UTF-8.
id AutoreleasedString(std::string_view utf8);

// Whether the object is a Core Foundation object of the type.
inline bool IsOfType(id object, uint16_t type_id) {
  return object && HeaderOf(object)->type_id == type_id;
}

[[noreturn]] void FoundationFailure(const char* message);

// The shortest decimal text that reads back as `value`, positional for
// whole numbers below 10^17 ("0.1", "300", "1e+100").
std::string ShortestDecimal(double value);

// The loaders of each file's methods, called by LoadFoundationClasses.
void LoadStringMethods();
void LoadCollectionMethods();
void LoadBundleMethods();
void LoadThreadMethods();

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_FOUNDATION_SUPPORT_H_
