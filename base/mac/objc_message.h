// Messages to Objective-C objects from C++: objc_msgSend called through the
// method's own type, which the caller names as a function type.
//
//   id bundle = base::mac::Send(base::mac::ObjCClass("NSBundle"),
//   "mainBundle"); BOOL yes = base::mac::Send<BOOL(SEL)>(bundle,
//   "respondsToSelector:",
//                                         sel_registerName("bundlePath"));
//   id item = base::mac::Send<id(NSUInteger)>(array, "objectAtIndex:", 0);
//
// The arguments are converted to the named parameter types, so that a
// literal 0 reaches an NSUInteger parameter as 64 bits. A selector given by
// name is looked up on each call; code on a hot path keeps its SEL.
#ifndef BASE_MAC_OBJC_MESSAGE_H_
#define BASE_MAC_OBJC_MESSAGE_H_

#include <objc/message.h>
#include <objc/runtime.h>

#include <utility>

namespace base::mac {

namespace internal {

template <typename Signature>
struct Messenger;

template <typename R, typename... Params>
struct Messenger<R(Params...)> {
  template <typename... Args>
  static R Send(id receiver, SEL selector, Args&&... args) {
    return reinterpret_cast<R (*)(id, SEL, Params...)>(objc_msgSend)(
        receiver, selector, static_cast<Params>(std::forward<Args>(args))...);
  }
};

}  // namespace internal

// The class as a receiver of messages, or nil when no class has the name.
inline id ObjCClass(const char* name) {
  return reinterpret_cast<id>(objc_getClass(name));
}

template <typename Signature = id(), typename... Args>
auto Send(id receiver, SEL selector, Args&&... args) {
  return internal::Messenger<Signature>::Send(receiver, selector,
                                              std::forward<Args>(args)...);
}

template <typename Signature = id(), typename... Args>
auto Send(id receiver, const char* selector, Args&&... args) {
  return internal::Messenger<Signature>::Send(
      receiver, sel_registerName(selector), std::forward<Args>(args)...);
}

}  // namespace base::mac

#endif  // BASE_MAC_OBJC_MESSAGE_H_
