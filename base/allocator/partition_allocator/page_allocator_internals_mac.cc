#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "base/mac/mac_util.h"

namespace base {
namespace internal {

namespace {

// The entitlement a hardened-runtime process needs before the kernel lets
// it map pages for generated code with MAP_JIT.
bool HasJitEntitlement() {
  SecTaskRef task = SecTaskCreateFromSelf(kCFAllocatorDefault);
  if (!task)
    return false;
  CFStringRef name = CFStringCreateWithCString(
      kCFAllocatorDefault, "com.apple.security.cs.allow-jit",
      kCFStringEncodingUTF8);
  CFErrorRef error = nullptr;
  CFTypeRef value =
      name ? SecTaskCopyValueForEntitlement(task, name, &error) : nullptr;
  // Booleans are shared constants: the entitlement is granted exactly when
  // its value is the true one.
  bool granted = !error && value == kCFBooleanTrue;
  if (value)
    CFRelease(value);
  if (error)
    CFRelease(error);
  if (name)
    CFRelease(name);
  CFRelease(task);
  return granted;
}

}  // namespace

bool UseMapJit() {
  // The flag exists from macOS 10.14 on; before, any mapping may hold code.
  static const bool use_map_jit =
      mac::MacOSMinorVersion() >= 14 && HasJitEntitlement();
  return use_map_jit;
}

}  // namespace internal
}  // namespace base
