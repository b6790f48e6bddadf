// The application form for an application class that conforms to
// "QvAppProtocol", in a process of its own: the application object is made
// once, of that class.
#include "base/message_loop/message_pump_mac.h"

#include <AppKit/AppKit.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <memory>

#include <gtest/gtest.h>

#include "base/mac/objc_message.h"
#include "base/message_loop/test/scripted_pump_delegate.h"

namespace base {
namespace {

using mac::ObjCClass;
using mac::Send;
using Delegate = ScriptedPumpDelegate;

// What the application answers to isHandlingSendEvent.
bool g_handling_send_event = false;
int g_deallocs = 0;

// An application class that tells when it dispatches an event, and a class
// whose objects count their end.
void DefineClasses() {
  static const bool defined = [] {
    Protocol* protocol = objc_getProtocol("QvAppProtocol");
    if (!protocol) {
      protocol = objc_allocateProtocol("QvAppProtocol");
      protocol_addMethodDescription(
          protocol, sel_registerName("isHandlingSendEvent"), "c@:", YES, YES);
      objc_registerProtocol(protocol);
    }
    Class app = objc_allocateClassPair(objc_getClass("NSApplication"),
                                       "QvTestApplication", 0);
    class_addMethod(app, sel_registerName("isHandlingSendEvent"),
                    reinterpret_cast<IMP>(
                        +[](id, SEL) -> BOOL { return g_handling_send_event; }),
                    "c@:");
    class_addProtocol(app, protocol);
    objc_registerClassPair(app);

    Class counted =
        objc_allocateClassPair(objc_getClass("NSObject"), "CountedObject", 0);
    class_addMethod(counted, sel_registerName("dealloc"),
                    reinterpret_cast<IMP>(+[](id self, SEL selector) {
                      ++g_deallocs;
                      objc_super super = {self, objc_getClass("NSObject")};
                      reinterpret_cast<void (*)(objc_super*, SEL)>(
                          objc_msgSendSuper)(&super, selector);
                    }),
                    "v@:");
    objc_registerClassPair(counted);
    return true;
  }();
  (void)defined;
}

class MessagePumpQvApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    DefineClasses();
    Send(ObjCClass("QvTestApplication"), "sharedApplication");
    pool_ = Send(Send(ObjCClass("NSAutoreleasePool"), "alloc"), "init");
  }
  void TearDown() override { Send<void()>(pool_, "drain"); }

  id pool_ = nil;
};

TEST_F(MessagePumpQvApplicationTest, AQvApplicationGetsTheQvForm) {
  EXPECT_TRUE(UsingQvApp());
  std::unique_ptr<MessagePump> pump = MessagePumpMac::Create();
  EXPECT_TRUE(dynamic_cast<MessagePumpQvApplication*>(pump.get()));
  g_handling_send_event = true;
  EXPECT_TRUE(IsHandlingSendEvent());
  g_handling_send_event = false;
  EXPECT_FALSE(IsHandlingSendEvent());
}

TEST_F(MessagePumpQvApplicationTest, WhileAnEventIsHandledWorkUsesItsPool) {
  const struct {
    bool handling;
    int released_by_the_next_task;
  } kCases[] = {{false, 1}, {true, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.handling);
    g_handling_send_event = c.handling;
    g_deallocs = 0;
    MessagePumpQvApplication pump;
    int released = -1;
    Delegate delegate([&](int call) {
      if (call == 0) {
        // Autoreleased into the pool of the pump's work, if it opened one.
        Send(Send(ObjCClass("CountedObject"), "new"), "autorelease");
        return Delegate::Immediate();
      }
      released = g_deallocs;
      pump.Quit();
      return Delegate::NothingDue();
    });
    pump.Run(&delegate);
    EXPECT_EQ(c.released_by_the_next_task, released);
    // Kept by the application's pool: the test's here.
    Send<void()>(pool_, "drain");
    pool_ = Send(Send(ObjCClass("NSAutoreleasePool"), "alloc"), "init");
    EXPECT_EQ(1, g_deallocs);
  }
  g_handling_send_event = false;
}

}  // namespace
}  // namespace base
