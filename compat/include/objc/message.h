// Sending messages to objects. Cast objc_msgSend to the method's type; the
// methods here take no argument and answer an object (nil when they have
// nothing to answer), so every message is sent as id (*)(id, SEL):
//
//   auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
//   id pool = send(objc_alloc(cls), sel_registerName("init"));
//
// A message the receiver does not understand ends the process.
#ifndef COMPAT_OBJC_MESSAGE_H_
#define COMPAT_OBJC_MESSAGE_H_

#include <objc/runtime.h>

#ifdef __cplusplus
extern "C" {
#endif

void objc_msgSend(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_OBJC_MESSAGE_H_
