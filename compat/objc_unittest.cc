#include <objc/message.h>
#include <objc/runtime.h>

#include <gtest/gtest.h>

namespace {

id Send(id self, const char* selector) {
  return reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(
      self, sel_registerName(selector));
}

id NewPool() {
  return Send(objc_alloc(objc_getClass("NSAutoreleasePool")), "init");
}

TEST(ObjcRuntimeTest, ClassesAndSelectors) {
  EXPECT_NE(objc_getClass("NSAutoreleasePool"), nil);
  EXPECT_EQ(objc_getClass("NSNoSuchThing"), nil);
  EXPECT_EQ(sel_registerName("drain"), sel_registerName("drain"));
  EXPECT_NE(sel_registerName("drain"), sel_registerName("init"));
  EXPECT_STREQ(sel_getName(sel_registerName("init")), "init");
  EXPECT_EQ(Send(nil, "drain"), nil);
}

TEST(ObjcRuntimeTest, PoolsNestAndDrainInnerOnes) {
  id outer = NewPool();
  ASSERT_NE(outer, nil);
  id inner = NewPool();
  ASSERT_NE(inner, nil);
  EXPECT_NE(inner, outer);
  // Draining the outer pool drains the inner one with it (no leak for the
  // leak checker to find); a fresh pool works afterwards.
  Send(outer, "drain");
  Send(NewPool(), "release");
}

TEST(ObjcRuntimeTest, PoolsOpenedAfterADrainNestAsBefore) {
  // A thread reuses the objects of drained pools: a pool opened after a
  // drain must still be the innermost one and go with its outer pool.
  id outer = NewPool();
  for (int i = 0; i < 8; ++i) {
    id inner = NewPool();
    ASSERT_NE(inner, nil);
    EXPECT_NE(inner, outer);
    Send(inner, "drain");
  }
  id first = NewPool();
  id second = NewPool();
  EXPECT_NE(first, second);
  Send(outer, "drain");
  // All three went with the outer pool: none is open any more.
  EXPECT_DEATH(Send(second, "drain"), "not open on this thread");
}

TEST(ObjcRuntimeDeathTest, MisuseEndsTheProcess) {
  EXPECT_DEATH(Send(NewPool(), "autorelease"), "unrecognized selector");
  EXPECT_DEATH(
      {
        id pool = NewPool();
        Send(pool, "drain");
        Send(NewPool(), "drain");
        id stale = objc_alloc(objc_getClass("NSAutoreleasePool"));
        Send(stale, "drain");
      },
      "not open on this thread");
  // A pool drained twice: the second drain finds it closed.
  EXPECT_DEATH(
      {
        id pool = NewPool();
        Send(pool, "drain");
        Send(pool, "drain");
      },
      "not open on this thread");
}

}  // namespace
