// Core Foundation URLs, as far as the system makes them: file URLs of
// POSIX paths.
//
// A URL made from a relative path is resolved against the working
// directory when it is made. Its string is "file://" and the path with
// every byte outside the characters URLs allow percent-encoded, ending in
// "/" for a directory.
#ifndef COMPAT_COREFOUNDATION_CFURL_H_
#define COMPAT_COREFOUNDATION_CFURL_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFURL* CFURLRef;

typedef CFIndex CFURLPathStyle;
enum {
  kCFURLPOSIXPathStyle = 0,
};

CFTypeID CFURLGetTypeID(void);

// The file URL of the path; null for an empty path or another style.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator,
                                       CFStringRef file_path,
                                       CFURLPathStyle path_style,
                                       Boolean is_directory);
// The same from the path's bytes (UTF-8); null when they are not UTF-8.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator,
                                                 const UInt8* buffer,
                                                 CFIndex length,
                                                 Boolean is_directory);
// The path as NUL-terminated bytes; false when it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url,
                                         Boolean resolve_against_base,
                                         UInt8* buffer,
                                         CFIndex max_buffer_length);
// The path, without a trailing "/" (except for "/" itself).
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle path_style);
// The URL's string; not a new reference.
CFStringRef CFURLGetString(CFURLRef url);
Boolean CFURLHasDirectoryPath(CFURLRef url);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFURL_H_
