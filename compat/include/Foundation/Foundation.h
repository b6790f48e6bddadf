// Foundation, as far as the system's C++ code uses it. C++ only.
//
// The classes are declared as C++ classes that mirror their Objective-C
// hierarchy and derive from objc_object, so that an NSString* is an id and
// an NSMutableArray* an NSArray*; their objects are reached through
// messages (objc/message.h, base/mac/objc_message.h). The classes bridged
// to Core Foundation types are those types' objects: an NSString* is a
// CFStringRef (cast one to the other with the system's CFToNSCast and
// NSToCFCast).
//
//   base::FilePath tmp = base::mac::NSStringToFilePath(NSTemporaryDirectory());
//
// The strings NSTemporaryDirectory and NSHomeDirectory return are not the
// caller's to release, as autoreleased objects are not: here each distinct
// text is kept for the rest of the process.
#ifndef COMPAT_FOUNDATION_FOUNDATION_H_
#define COMPAT_FOUNDATION_FOUNDATION_H_

#ifdef __cplusplus

#include <CoreGraphics/CGGeometry.h>
#include <objc/objc.h>

typedef long NSInteger;
typedef unsigned long NSUInteger;

class NSObject : public objc_object {};

class NSString : public NSObject {};
class NSMutableString : public NSString {};
class NSArray : public NSObject {};
class NSMutableArray : public NSArray {};
class NSDictionary : public NSObject {};
class NSMutableDictionary : public NSDictionary {};
class NSSet : public NSObject {};
class NSMutableSet : public NSSet {};
class NSData : public NSObject {};
class NSMutableData : public NSData {};
class NSValue : public NSObject {};
class NSNumber : public NSValue {};
class NSDate : public NSObject {};
class NSURL : public NSObject {};
class NSError : public NSObject {};
class NSNull : public NSObject {};
class NSAttributedString : public NSObject {};
class NSMutableAttributedString : public NSAttributedString {};
class NSCalendar : public NSObject {};
class NSCharacterSet : public NSObject {};
class NSMutableCharacterSet : public NSCharacterSet {};
class NSLocale : public NSObject {};
class NSTimer : public NSObject {};
class NSRunLoop : public NSObject {};
class NSTimeZone : public NSObject {};
class NSStream : public NSObject {};
class NSInputStream : public NSStream {};
class NSOutputStream : public NSStream {};
class NSBundle : public NSObject {};
class NSThread : public NSObject {};
class NSProcessInfo : public NSObject {};
class NSAutoreleasePool : public NSObject {};

struct NSRange {
  NSUInteger location;
  NSUInteger length;
};
typedef struct NSRange NSRange;

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) {
  return NSRange{location, length};
}

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
inline constexpr NSPoint NSZeroPoint = {0, 0};

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) {
  return NSPoint{x, y};
}
inline NSSize NSMakeSize(CGFloat width, CGFloat height) {
  return NSSize{width, height};
}
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return NSRect{{x, y}, {width, height}};
}

enum NSSearchPathDirectory : NSUInteger {
  NSApplicationDirectory = 1,
  NSDemoApplicationDirectory = 2,
  NSDeveloperApplicationDirectory = 3,
  NSAdminApplicationDirectory = 4,
  NSLibraryDirectory = 5,
  NSDeveloperDirectory = 6,
  NSUserDirectory = 7,
  NSDocumentationDirectory = 8,
  NSDocumentDirectory = 9,
  NSCoreServiceDirectory = 10,
  NSAutosavedInformationDirectory = 11,
  NSDesktopDirectory = 12,
  NSCachesDirectory = 13,
  NSApplicationSupportDirectory = 14,
  NSDownloadsDirectory = 15,
  NSInputMethodsDirectory = 16,
  NSMoviesDirectory = 17,
  NSMusicDirectory = 18,
  NSPicturesDirectory = 19,
  NSPrinterDescriptionDirectory = 20,
  NSSharedPublicDirectory = 21,
  NSPreferencePanesDirectory = 22,
  NSItemReplacementDirectory = 99,
  NSAllApplicationsDirectory = 100,
  NSAllLibrariesDirectory = 101,
  NSTrashDirectory = 102,
};

enum NSSearchPathDomainMask : NSUInteger {
  NSUserDomainMask = 1,
  NSLocalDomainMask = 2,
  NSNetworkDomainMask = 4,
  NSSystemDomainMask = 8,
  NSAllDomainsMask = 0x0ffff,
};

extern "C" {

// The user's temporary directory, ending with "/": the TMPDIR environment
// variable when it is set and not empty, otherwise "/tmp/". Nil when the
// text is not valid UTF-8.
NSString* NSTemporaryDirectory(void);

// The user's home directory: the HOME environment variable when it is set
// and not empty, otherwise the user database's entry for the real user id.
// Nil when neither gives a directory, or the text is not valid UTF-8.
NSString* NSHomeDirectory(void);

// The directories of the macOS layout for the directory and the domains, in
// the order user, local, network, system; the user's start with "~" unless
// `expand_tilde` (then with NSHomeDirectory, or stay as they are without
// one). Autoreleased.
NSArray* NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                             NSSearchPathDomainMask domain_mask,
                                             BOOL expand_tilde);

// Texts of values, autoreleased: "{location, length}", the selector's
// name, "{x, y}", "{{x, y}, {width, height}}" and "{width, height}" (the
// shortest decimal form of each number).
NSString* NSStringFromRange(NSRange range);
NSString* NSStringFromSelector(SEL selector);
NSString* NSStringFromPoint(NSPoint point);
NSString* NSStringFromRect(NSRect rect);
NSString* NSStringFromSize(NSSize size);

// Foundation's run-loop mode names: the Core Foundation mode strings
// themselves. Expressions here, as kCFRunLoopDefaultMode is.
NSString* compat_NSDefaultRunLoopMode(void);
NSString* compat_NSRunLoopCommonModes(void);
#define NSDefaultRunLoopMode (compat_NSDefaultRunLoopMode())
#define NSRunLoopCommonModes (compat_NSRunLoopCommonModes())

}  // extern "C"

#endif  // __cplusplus

#endif  // COMPAT_FOUNDATION_FOUNDATION_H_
