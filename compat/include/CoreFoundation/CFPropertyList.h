// Property lists: trees of strings, numbers, booleans, data, dates, arrays
// and dictionaries.
#ifndef COMPAT_COREFOUNDATION_CFPROPERTYLIST_H_
#define COMPAT_COREFOUNDATION_CFPROPERTYLIST_H_

#include <CoreFoundation/CFBase.h>

typedef CFTypeRef CFPropertyListRef;

#endif  // COMPAT_COREFOUNDATION_CFPROPERTYLIST_H_
