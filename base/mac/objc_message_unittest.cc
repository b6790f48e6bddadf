/*
 * Builds an Objective-C class at run time around one C function, then sends it messages with
 * object, integer, BOOL and void results. Each call names its own signature, so conversion of
 * arguments and results is checked against a real method.
 */
#include "base/mac/objc_message.h"

#include <gtest/gtest.h>

namespace base::mac {
namespace {

unsigned long Echo(id, SEL, unsigned long value) {
  return value;
}

TEST(ObjCMessageTest, SendsThroughTheNamedSignature) {
  Class cls = objc_allocateClassPair(objc_getClass("NSObject"), "Echoer", 0);
  // The encoding gives a 64-bit unsigned result, then self, the selector and a 64-bit unsigned
  // argument, matching Echo.
  class_addMethod(cls, sel_registerName("echo:"), reinterpret_cast<IMP>(Echo),
                  "Q@:Q");
  objc_registerClassPair(cls);
  id echoer = Send(reinterpret_cast<id>(cls), "new");
  ASSERT_NE(nil, echoer);
  // The argument reaches the method as the named 64-bit type.
  EXPECT_EQ(~0ul, Send<unsigned long(unsigned long)>(echoer, "echo:", -1));
  EXPECT_TRUE(Send<BOOL(SEL)>(echoer, sel_registerName("respondsToSelector:"),
                              sel_registerName("echo:")));
  EXPECT_EQ(reinterpret_cast<id>(cls), Send(echoer, "class"));
  EXPECT_EQ(ObjCClass("Echoer"), reinterpret_cast<id>(cls));
  EXPECT_EQ(nil, ObjCClass("NoSuchClass"));
  Send<void()>(echoer, "release");
}

}  // namespace
}  // namespace base::mac
