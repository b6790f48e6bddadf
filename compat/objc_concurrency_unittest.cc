/*
 * Exercises the Objective-C runtime from several threads, with classes built at run time. One test
 * lets threads end while autoreleased objects are pending and counts deallocations in a shared
 * atomic. The other has four threads send a message while the main thread overrides its method,
 * then checks the final answers once the threads are joined. Classes are registered before the
 * threads using them start.
 */
#include <objc/message.h>
#include <objc/runtime.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compat/test_util.h"

namespace {

int AnswerOne(id, SEL) {
  return 1;
}
int AnswerTwo(id, SEL) {
  return 2;
}

int Answer(id object) {
  // The cast gives objc_msgSend the method's own signature, so arguments and result travel in the
  // registers the method uses.
  return reinterpret_cast<int (*)(id, SEL)>(objc_msgSend)(
      object, sel_registerName("answer"));
}

id New(Class cls) {
  return reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(
      reinterpret_cast<id>(cls), sel_registerName("new"));
}

std::atomic<int> g_deallocs{0};
Class g_counted_class = nil;

// The superclass is taken from the class that owns this method, not from self's class: for an
// instance of a subclass, the latter would find this function again and recurse without end.
void CountedDealloc(id self, SEL selector) {
  ++g_deallocs;
  objc_super super = {self, class_getSuperclass(g_counted_class)};
  reinterpret_cast<void (*)(objc_super*, SEL)>(objc_msgSendSuper)(&super,
                                                                  selector);
}

Class ProbeClass() {
  // The static initializer runs once even if threads race to it, and g_counted_class is set before
  // an instance can exist to be deallocated.
  static Class cls = [] {
    Class c = objc_allocateClassPair(objc_getClass("NSObject"), "Counted", 0);
    class_addMethod(c, sel_registerName("dealloc"),
                    reinterpret_cast<IMP>(CountedDealloc), "v@:");
    objc_registerClassPair(c);
    g_counted_class = c;
    return c;
  }();
  return cls;
}

using compat::Send;

id NewPool() {
  return Send(objc_alloc(objc_getClass("NSAutoreleasePool")), "init");
}

TEST(ObjcRuntimeConcurrencyTest, AThreadsEndReleasesWhatItAutoreleased) {
  const int before = g_deallocs;
  Class probe = ProbeClass();
  std::thread thread([probe] {
    // One in an open pool, one with no pool at all.
    NewPool();
    Send(Send(reinterpret_cast<id>(probe), "new"), "autorelease");
  });
  thread.join();
  std::thread no_pool([probe] {
    Send(Send(reinterpret_cast<id>(probe), "new"), "autorelease");
  });
  // join returns after the thread's exit work is done, so its deallocation is already counted
  // below.
  no_pool.join();
  EXPECT_EQ(before + 2, g_deallocs);
}

// Senders fill and probe caches while the main thread adds methods, which
// replaces every cache: each send still finds a method that answers.
TEST(ObjcRuntimeConcurrencyTest, SendsRaceWithMethodsBeingAdded) {
  Class base = objc_allocateClassPair(objc_getClass("NSObject"), "Racer", 0);
  class_addMethod(base, sel_registerName("answer"),
                  reinterpret_cast<IMP>(AnswerOne), "i@:");
  objc_registerClassPair(base);
  constexpr int kSubclasses = 16;
  std::vector<Class> subclasses;
  for (int i = 0; i < kSubclasses; ++i) {
    std::string name = "Racer" + std::to_string(i);
    Class sub = objc_allocateClassPair(base, name.c_str(), 0);
    objc_registerClassPair(sub);
    subclasses.push_back(sub);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      std::vector<id> objects;
      for (Class sub : subclasses)
        objects.push_back(New(sub));
      bool first_round = true;
      while (!stop.load(std::memory_order_relaxed)) {
        for (id object : objects) {
          int answer = Answer(object);
          // A send may come before or after the override is added, so both 1 and 2 are right here.
          if (answer != 1 && answer != 2)
            ++wrong;
        }
        if (first_round)
          ++started;
        first_round = false;
      }
      for (id object : objects) {
        reinterpret_cast<void (*)(id, SEL)>(objc_msgSend)(
            object, sel_registerName("release"));
      }
    });
  }
  // Every sender has filled its caches before the first change.
  while (started.load() < 4)
    std::this_thread::yield();
  // Each added method overrides the inherited one for one subclass, and
  // many more selectors grow the caches of the others.
  for (int i = 0; i < kSubclasses; ++i) {
    class_addMethod(subclasses[i], sel_registerName("answer"),
                    reinterpret_cast<IMP>(AnswerTwo), "i@:");
    for (int j = 0; j < 8; ++j) {
      // The numbers run from 0 to 127 without repeats, so each pass adds a new selector: i = 2, j
      // = 3 gives filler19.
      std::string selector = "filler" + std::to_string(i * 8 + j);
      class_addMethod(base, sel_registerName(selector.c_str()),
                      reinterpret_cast<IMP>(AnswerOne), "i@:");
    }
  }
  stop = true;
  for (std::thread& sender : senders)
    sender.join();
  EXPECT_EQ(0, wrong.load());
  for (Class sub : subclasses) {
    // All changes are finished, so 1 is no longer acceptable: it would mean a cache still held the
    // inherited method.
    id object = New(sub);
    EXPECT_EQ(2, Answer(object));
    reinterpret_cast<void (*)(id, SEL)>(objc_msgSend)(
        object, sel_registerName("release"));
  }
}

}  // namespace
