// The Security framework, as far as the system uses it.
#ifndef COMPAT_SECURITY_SECURITY_H_
#define COMPAT_SECURITY_SECURITY_H_

#include <Security/SecBase.h>
#include <Security/SecTask.h>

#endif  // COMPAT_SECURITY_SECURITY_H_
