// Core Foundation strings: immutable texts of UTF-16 units. Only UTF-8 is
// offered as an outside encoding.
#ifndef COMPAT_COREFOUNDATION_CFSTRING_H_
#define COMPAT_COREFOUNDATION_CFSTRING_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFString* CFStringRef;

typedef UInt32 CFStringEncoding;
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)

// A new string from NUL-terminated bytes in `encoding`; null when the bytes
// are not valid in it (or the encoding is not UTF-8).
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc,
                                      const char* c_str,
                                      CFStringEncoding encoding);

// The number of UTF-16 units.
CFIndex CFStringGetLength(CFStringRef the_string);

// Converts the units of `range` to `encoding`, whole characters only, and
// returns how many units were converted. A character that cannot be
// represented (an unpaired surrogate in UTF-8) stops the conversion unless
// `loss_byte` is not 0, in which case that byte stands for it. With a null
// `buffer` only the byte count is computed; otherwise at most
// `max_buf_len` bytes are written. `*used_buf_len` (when not null) receives
// the byte count. A range outside the string ends the process.
CFIndex CFStringGetBytes(CFStringRef the_string,
                         CFRange range,
                         CFStringEncoding encoding,
                         UInt8 loss_byte,
                         Boolean is_external_representation,
                         UInt8* buffer,
                         CFIndex max_buf_len,
                         CFIndex* used_buf_len);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFSTRING_H_
