// AppKit, as far as the system's C++ code names its classes. C++ only.
#ifndef COMPAT_APPKIT_APPKIT_H_
#define COMPAT_APPKIT_APPKIT_H_

#ifdef __cplusplus

#include <Foundation/Foundation.h>

// Fonts; toll-free bridged with CTFontRef.
class NSFont : public NSObject {};

#endif  // __cplusplus

#endif  // COMPAT_APPKIT_APPKIT_H_
