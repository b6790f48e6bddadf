// Code-signing queries: no process here is signed with entitlements.

#include <Security/Security.h>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

struct __SecTask : compat::internal::ObjectHeader {
  __SecTask()
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     compat::internal::kSecTaskTypeID,
                     /*immortal=*/false) {}
};

namespace compat::internal {
extern constinit const CFTypeInfo kSecTaskTypeInfo = {
    "SecTask", &g_cf_type_class.cls, DestroyAs<__SecTask>};
}  // namespace compat::internal

extern "C" SecTaskRef SecTaskCreateFromSelf(CFAllocatorRef allocator) {
  return new __SecTask();
}

extern "C" CFTypeRef SecTaskCopyValueForEntitlement(SecTaskRef task,
                                                    CFStringRef entitlement,
                                                    CFErrorRef* error) {
  return nullptr;
}

// The other types exist here only as identifiers the system tells apart.
extern "C" {

CFTypeID SecACLGetTypeID(void) {
  return compat::internal::kSecACLTypeID;
}

CFTypeID SecCertificateGetTypeID(void) {
  return compat::internal::kSecCertificateTypeID;
}

CFTypeID SecKeyGetTypeID(void) {
  return compat::internal::kSecKeyTypeID;
}

CFTypeID SecPolicyGetTypeID(void) {
  return compat::internal::kSecPolicyTypeID;
}

CFTypeID SecTrustedApplicationGetTypeID(void) {
  return compat::internal::kSecTrustedApplicationTypeID;
}

}  // extern "C"
