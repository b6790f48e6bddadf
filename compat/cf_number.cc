// The two boolean objects.

#include <CoreFoundation/CFNumber.h>

#include "internal/cf_object.h"

struct __CFBoolean : CFObjectHeader {
  constexpr explicit __CFBoolean(bool value)
      : CFObjectHeader(/*immortal=*/true), value(value) {}
  const bool value;
};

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
