// Code-signing queries: no process here is signed with entitlements.

#include <Security/Security.h>

#include "internal/cf_object.h"

struct __SecTask : CFObjectHeader {
  __SecTask() : CFObjectHeader(/*immortal=*/false) {}
};

extern "C" SecTaskRef SecTaskCreateFromSelf(CFAllocatorRef allocator) {
  return new __SecTask();
}

extern "C" CFTypeRef SecTaskCopyValueForEntitlement(SecTaskRef task,
                                                    CFStringRef entitlement,
                                                    CFErrorRef* error) {
  return nullptr;
}
