// Core Foundation: the parts the system uses, one header each.
#ifndef COMPAT_COREFOUNDATION_COREFOUNDATION_H_
#define COMPAT_COREFOUNDATION_COREFOUNDATION_H_

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>

#endif  // COMPAT_COREFOUNDATION_COREFOUNDATION_H_
