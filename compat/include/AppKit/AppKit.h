// AppKit, as far as the system's C++ code uses it: the classes it names,
// and the application object with its events, reached through messages
// (objc/message.h). C++ only.
//
//   id app = Send(ObjCClass("NSApplication"), "sharedApplication");  // NSApp
//   id event = Send<id(NSEventMask, id, id, BOOL)>(
//       app, "nextEventMatchingMask:untilDate:inMode:dequeue:", ...);
//
// The model: +sharedApplication makes NSApp (an instance of the receiver,
// so a subclass's) once, and adds NSModalPanelRunLoopMode and
// NSEventTrackingRunLoopMode to the run loop's common modes. -run takes
// and sends events until -stop:, which takes effect after the next event;
// -isRunning; -nextEventMatchingMask:untilDate:inMode:dequeue: runs the
// run loop in the mode until a matching event is queued or the date
// passes; -sendEvent: dispatches nothing (a subclass may); any thread may
// -postEvent:atStart:. -runModalForWindow: runs events in
// NSModalPanelRunLoopMode, with -modalWindow answering the window, until
// -stopModal takes effect after the next event. +[NSEvent
// otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:
// subtype:data1:data2:] makes an event (autoreleased); -type, -subtype,
// -data1, -data2. NSWindow has no behaviour here.
#ifndef COMPAT_APPKIT_APPKIT_H_
#define COMPAT_APPKIT_APPKIT_H_

#ifdef __cplusplus

#include <Foundation/Foundation.h>

// Fonts; toll-free bridged with CTFontRef.
class NSFont : public NSObject {};

class NSApplication : public NSObject {};
class NSEvent : public NSObject {};
class NSWindow : public NSObject {};

typedef NSUInteger NSEventType;
inline constexpr NSEventType NSEventTypeApplicationDefined = 15;
inline constexpr NSEventType NSApplicationDefined = 15;

typedef unsigned long long NSEventMask;
inline constexpr NSEventMask NSEventMaskAny = ~0ULL;
inline constexpr NSEventMask NSAnyEventMask = ~0ULL;

typedef NSInteger NSModalResponse;
inline constexpr NSModalResponse NSModalResponseStop = -1000;

extern "C" {

// The application object: nil until +sharedApplication makes it.
extern id NSApp;

NSString* compat_NSModalPanelRunLoopMode(void);
NSString* compat_NSEventTrackingRunLoopMode(void);
#define NSModalPanelRunLoopMode (compat_NSModalPanelRunLoopMode())
#define NSEventTrackingRunLoopMode (compat_NSEventTrackingRunLoopMode())

}  // extern "C"

#endif  // __cplusplus

#endif  // COMPAT_APPKIT_APPKIT_H_
