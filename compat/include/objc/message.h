// Sending messages. objc_msgSend finds the receiver's method for the
// selector and jumps to it with every argument as the caller passed it, so
// it is called through a cast to the method's own type:
//
//   auto send = reinterpret_cast<id (*)(id, SEL, id)>(objc_msgSend);
//   id item = send(array, sel_registerName("objectAtIndex:"), index);
//
// A message to nil answers zero (integers, pointers, floating point and
// two-word structures alike). A message the receiver does not understand
// ends the process.
#ifndef COMPAT_OBJC_MESSAGE_H_
#define COMPAT_OBJC_MESSAGE_H_

#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

// The receiver and where the method search starts: the superclass of the
// class whose method sends the message.
struct objc_super {
  id receiver;
  Class super_class;
};

void objc_msgSend(void);
// As objc_msgSend, with a struct objc_super* in place of the receiver: the
// method is looked for from super_class up.
void objc_msgSendSuper(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_OBJC_MESSAGE_H_
