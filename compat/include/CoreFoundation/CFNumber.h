// Core Foundation booleans: two shared constant objects.
#ifndef COMPAT_COREFOUNDATION_CFNUMBER_H_
#define COMPAT_COREFOUNDATION_CFNUMBER_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFBoolean* CFBooleanRef;

// The only two boolean objects: a boolean is true exactly when it is
// kCFBooleanTrue. Retaining and releasing them does nothing.
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

Boolean CFBooleanGetValue(CFBooleanRef boolean);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFNUMBER_H_
