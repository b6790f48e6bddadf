// Foundation, as far as the system's C++ code uses it: the user's temporary
// and home directories. C++ only.
//
//   base::FilePath tmp = base::mac::NSStringToFilePath(NSTemporaryDirectory());
//
// NSString is opaque here; an NSString is a Core Foundation string (the two
// are the same object), so `reinterpret_cast<CFStringRef>(string)` reads it
// with the CFString functions. The caller does not own the strings these
// functions return: as autoreleased objects, they are never released by
// the caller. Here each distinct text is kept for the rest of the process.
#ifndef COMPAT_FOUNDATION_FOUNDATION_H_
#define COMPAT_FOUNDATION_FOUNDATION_H_

#ifdef __cplusplus

class NSString;

extern "C" {

// The user's temporary directory, ending with "/": the TMPDIR environment
// variable when it is set and not empty, otherwise "/tmp/". Nil when the
// text is not valid UTF-8.
NSString* NSTemporaryDirectory(void);

// The user's home directory: the HOME environment variable when it is set
// and not empty, otherwise the user database's entry for the real user id.
// Nil when neither gives a directory, or the text is not valid UTF-8.
NSString* NSHomeDirectory(void);

// Foundation's run-loop mode names: the Core Foundation mode strings
// themselves. Expressions here, as kCFRunLoopDefaultMode is.
NSString* compat_NSDefaultRunLoopMode(void);
NSString* compat_NSRunLoopCommonModes(void);
#define NSDefaultRunLoopMode (compat_NSDefaultRunLoopMode())
#define NSRunLoopCommonModes (compat_NSRunLoopCommonModes())

}  // extern "C"

// Integers of the machine's word, as Foundation names them.
typedef long NSInteger;
typedef unsigned long NSUInteger;

// Run loops, dates and threads are reached through messages
// (objc/message.h): +[NSRunLoop currentRunLoop], -runMode:beforeDate:,
// -getCFRunLoop; +[NSDate distantFuture], +distantPast,
// -timeIntervalSinceNow; +[NSThread isMainThread] (the process's initial
// thread).

#endif  // __cplusplus

#endif  // COMPAT_FOUNDATION_FOUNDATION_H_
