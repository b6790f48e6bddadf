#include <CoreFoundation/CFRunLoop.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

namespace compat::test {
namespace {

struct Counted {
  std::atomic<int> performed{0};
  static void Perform(void* info) {
    static_cast<Counted*>(info)->performed.fetch_add(1);
  }
};

// Another thread signals a source and wakes the waiting run loop, then
// stops it: the source is performed on the run loop's own thread and the
// stop ends the run.
TEST(CFRunLoopConcurrencyTest, SignalsWakeUpsAndStopsFromAnotherThread) {
  std::thread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Counted counted;
    CFRunLoopSourceContext context = {};
    context.info = &counted;
    context.perform = &Counted::Perform;
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);

    // Each round, the other side acts once the run is waiting.
    std::atomic<int> waits{0};
    CFRunLoopObserverContext observer_context = {};
    observer_context.info = &waits;
    CFRunLoopObserverRef observer = CFRunLoopObserverCreate(
        nullptr, kCFRunLoopBeforeWaiting, true, 0,
        [](CFRunLoopObserverRef, CFRunLoopActivity, void* info) {
          static_cast<std::atomic<int>*>(info)->fetch_add(1);
        },
        &observer_context);
    CFRunLoopAddObserver(rl, observer, kCFRunLoopDefaultMode);

    std::thread other([&] {
      while (waits.load() < 1)
        std::this_thread::yield();
      CFRunLoopSourceSignal(source);
      CFRunLoopWakeUp(rl);
      while (waits.load() < 2)
        std::this_thread::yield();
      CFRunLoopStop(rl);
    });
    EXPECT_EQ(kCFRunLoopRunStopped,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false));
    other.join();
    EXPECT_EQ(1, counted.performed.load());

    CFRunLoopRemoveObserver(rl, observer, kCFRunLoopDefaultMode);
    CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
    CFRelease(observer);
    CFRelease(source);
  }).join();
}

}  // namespace
}  // namespace compat::test
