// Core Foundation bags, as far as the system tells them apart by type.
#ifndef COMPAT_COREFOUNDATION_CFBAG_H_
#define COMPAT_COREFOUNDATION_CFBAG_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFBag* CFBagRef;
CFTypeID CFBagGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFBAG_H_
