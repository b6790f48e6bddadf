// Tests plant the platform expert service of the I/O registry:
//
//   compat::SetPlatformExpertForTesting(properties);  // this service
//   compat::SetPlatformExpertForTesting(nullptr);     // no service at all
//   compat::ClearPlatformExpertForTesting();          // the machine's again
//
// The properties are retained when set.
#ifndef COMPAT_COMPAT_IO_REGISTRY_H_
#define COMPAT_COMPAT_IO_REGISTRY_H_

#include <CoreFoundation/CoreFoundation.h>

namespace compat {

void SetPlatformExpertForTesting(CFDictionaryRef properties);
void ClearPlatformExpertForTesting();

}  // namespace compat

#endif  // COMPAT_COMPAT_IO_REGISTRY_H_
