// Core Text, as far as the system tells its objects apart by type: fonts
// (toll-free bridged with AppKit's NSFont), font descriptors and runs.
#ifndef COMPAT_CORETEXT_CORETEXT_H_
#define COMPAT_CORETEXT_CORETEXT_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CTFont* CTFontRef;
typedef const struct __CTFontDescriptor* CTFontDescriptorRef;
typedef const struct __CTRun* CTRunRef;

CFTypeID CTFontGetTypeID(void);
CFTypeID CTFontDescriptorGetTypeID(void);
CFTypeID CTRunGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_CORETEXT_CORETEXT_H_
