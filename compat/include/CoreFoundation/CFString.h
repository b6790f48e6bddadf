// Core Foundation strings: immutable texts of UTF-16 units, made from and
// converted to UTF-8, UTF-16LE and UTF-32LE.
//
//   CFStringRef name = CFSTR("org.example.App");   // kept for good
#ifndef COMPAT_COREFOUNDATION_CFSTRING_H_
#define COMPAT_COREFOUNDATION_CFSTRING_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 CFStringEncoding;
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)
#define kCFStringEncodingUTF16LE ((CFStringEncoding)0x14000100)
#define kCFStringEncodingUTF32LE ((CFStringEncoding)0x1c000100)

// A constant string: the same object for the same text, never freed
// (releasing it does nothing).
#define CFSTR(text) __CFStringMakeConstantString("" text "")
CFStringRef __CFStringMakeConstantString(const char* text);

CFTypeID CFStringGetTypeID(void);

typedef CFOptionFlags CFStringCompareFlags;
enum {
  kCFCompareCaseInsensitive = 1,
};

// A new string from NUL-terminated bytes in `encoding`; null when the bytes
// are not valid in it (or the encoding is not UTF-8).
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc,
                                      const char* c_str,
                                      CFStringEncoding encoding);

// A string from `num_bytes` bytes in `encoding` (UTF-8, UTF-16LE, whose
// units are taken as they are, or UTF-32LE); null when they are not valid
// in it. The bytes are not read after the call returns.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc,
                                    const UInt8* bytes,
                                    CFIndex num_bytes,
                                    CFStringEncoding encoding,
                                    Boolean is_external_representation);
// The same; the string keeps a copy of its own, so `contents_deallocator`
// and the lifetime of the bytes do not matter.
CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc,
                                          const UInt8* bytes,
                                          CFIndex num_bytes,
                                          CFStringEncoding encoding,
                                          Boolean is_external_representation,
                                          CFAllocatorRef contents_deallocator);

// The number of UTF-16 units.
CFIndex CFStringGetLength(CFStringRef the_string);

// kCFCompareLessThan, kCFCompareEqualTo or kCFCompareGreaterThan; with
// kCFCompareCaseInsensitive, case is ignored.
CFComparisonResult CFStringCompare(CFStringRef string1,
                                   CFStringRef string2,
                                   CFStringCompareFlags compare_options);

// The buffer size that always holds the file-system representation.
CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string);

// The file-system representation, NUL-terminated: UTF-8 in the decomposed
// form HFS Plus stores. False when it does not fit in `max_buf_len` bytes.
Boolean CFStringGetFileSystemRepresentation(CFStringRef string,
                                            char* buffer,
                                            CFIndex max_buf_len);

// Converts the units of `range` to `encoding` (UTF-8, UTF-16LE with the
// units as they are, UTF-32LE), whole characters only, and returns how
// many units were converted. A character that cannot be represented (an
// unpaired surrogate in UTF-8 or UTF-32) stops the conversion unless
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
