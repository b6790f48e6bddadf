/*
 * Exercises NSThread through messages sent by name: first each thread's own object and dictionary,
 * then a detached thread that runs a selector. The first test gets its results out of a
 * std::thread through captured locals and join. A detached thread cannot be joined, so the second
 * waits on a condition variable until the method has stored its argument.
 */
#include <Foundation/Foundation.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "compat/test_util.h"

namespace {

using compat::ClassNamed;
using compat::Send;

id String(const char* text) {
  return Send(ClassNamed("NSString"), "stringWithUTF8String:", text);
}

class FoundationObjectsTest : public testing::Test {
 private:
  compat::ScopedPool pool_;
};

TEST_F(FoundationObjectsTest, EachThreadHasItsObjectAndDictionary) {
  id thread = Send(ClassNamed("NSThread"), "currentThread");
  ASSERT_NE(nil, thread);
  EXPECT_EQ(thread, Send(ClassNamed("NSThread"), "currentThread"));
  EXPECT_TRUE(Send<BOOL>(ClassNamed("NSThread"), "isMainThread"));
  EXPECT_TRUE(Send<BOOL>(thread, "isMainThread"));
  id dictionary = Send(thread, "threadDictionary");
  EXPECT_TRUE(Send<BOOL>(
      dictionary, "isKindOfClass:", objc_getClass("NSMutableDictionary")));
  EXPECT_EQ(dictionary, Send(thread, "threadDictionary"));
  Send<void>(dictionary, "setObject:forKey:",
             Send<id>(ClassNamed("NSNumber"), "numberWithInt:", 2),
             String("key"));
  // The class method acts on the calling thread, so the thread's own object must read 0.0 back.
  // The priority is then moved to 0.5, so later code does not run at the lowest one.
  EXPECT_TRUE(Send<BOOL>(ClassNamed("NSThread"), "setThreadPriority:", 0.0));
  EXPECT_EQ(0.0, Send<double>(thread, "threadPriority"));
  Send<void>(thread, "setThreadPriority:", 0.5);

  id other_thread = nil;
  id other_dictionary = nil;
  BOOL other_is_main = YES;
  std::thread([&] {
    other_thread = Send(ClassNamed("NSThread"), "currentThread");
    // Keeps the object alive after its thread ends, since it is compared and sent a message after
    // the join. The dictionary is not retained and is afterwards only compared as a pointer.
    Send(other_thread, "retain");
    other_dictionary = Send(other_thread, "threadDictionary");
    other_is_main = Send<BOOL>(ClassNamed("NSThread"), "isMainThread");
  }).join();
  EXPECT_NE(thread, other_thread);
  EXPECT_NE(dictionary, other_dictionary);
  EXPECT_FALSE(other_is_main);
  EXPECT_FALSE(Send<BOOL>(other_thread, "isMainThread"));
  Send(other_thread, "release");  // Its thread released it when it ended.
}

// Guards g_detached_argument, where nil also means that the method has not run yet; the argument
// passed must therefore not be nil.
std::mutex g_detached_mutex;
std::condition_variable g_detached_done;
id g_detached_argument = nil;
void RunDetached(id, SEL, id argument) {
  std::lock_guard<std::mutex> lock(g_detached_mutex);
  g_detached_argument = argument;
  g_detached_done.notify_all();
}

TEST_F(FoundationObjectsTest, DetachedThreadsRunTheirSelector) {
  Class runner = objc_allocateClassPair(objc_getClass("NSObject"), "Runner", 0);
  // The encoding "v@:@" has to match RunDetached: returns void, takes the receiver, the selector
  // and one object. The method is added before the class is registered and instantiated.
  class_addMethod(runner, sel_registerName("run:"),
                  reinterpret_cast<IMP>(RunDetached), "v@:@");
  objc_registerClassPair(runner);
  id target = Send(reinterpret_cast<id>(runner), "new");
  id argument = String("argument");
  Send<void>(ClassNamed("NSThread"),
             "detachNewThreadSelector:toTarget:withObject:",
             sel_registerName("run:"), target, argument);
  EXPECT_TRUE(Send<BOOL>(ClassNamed("NSThread"), "isMultiThreaded"));
  std::unique_lock<std::mutex> lock(g_detached_mutex);
  // The predicate is checked before sleeping, so a thread that finished before the lock was taken
  // is not missed.
  g_detached_done.wait(lock, [] { return g_detached_argument != nil; });
  EXPECT_EQ(argument, g_detached_argument);
  Send(target, "release");
}

}  // namespace
