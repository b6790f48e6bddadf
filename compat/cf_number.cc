// The two boolean objects.

#include <CoreFoundation/CFNumber.h>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

struct __CFBoolean : compat::internal::ObjectHeader {
  constexpr explicit __CFBoolean(bool value)
      : ObjectHeader(&compat::internal::g_cf_boolean_class.cls,
                     compat::internal::kCFBooleanTypeID,
                     /*immortal=*/true),
        value(value) {}
  const bool value;
};

namespace compat::internal {
extern constinit const CFTypeInfo kCFBooleanTypeInfo = {
    "CFBoolean", &g_cf_boolean_class.cls, nullptr};
}  // namespace compat::internal

namespace {

// Constant-initialised: the booleans exist before any code runs.
constinit __CFBoolean g_true(true);
constinit __CFBoolean g_false(false);

}  // namespace

extern "C" {

const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  return boolean->value;
}

}  // extern "C"
