/*
 * Exercises thread identity, names, priorities, stack sizes and sleeping against the real system.
 * Most tests run a lambda through RunOnPlatformThread, which joins the thread before it returns,
 * so the lambda can fill the test's locals by reference and the test can read them afterwards
 * without a lock. The NSThread helpers look at the calling thread, so they belong inside the
 * lambda. Tests that change the process for good or end it run in a child through EXPECT_EXIT and
 * report by exit status.
 */
#include "base/threading/platform_thread.h"

#include <CoreFoundation/CoreFoundation.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/check.h"
#include "base/feature_list.h"
#include "base/mac/objc_message.h"
#include "base/threading/thread_id_name_manager.h"

namespace base {
namespace {

// Runs a function on a new thread created through PlatformThread.
class FunctionDelegate : public PlatformThread::Delegate {
 public:
  template <typename F>
  explicit FunctionDelegate(F f) : f_(std::move(f)) {}
  void ThreadMain() override { f_(); }

 private:
  // std::function needs a copyable callable, so a lambda that captures a move-only object does not
  // fit.
  std::function<void()> f_;
};

// The delegate can live on the stack because Join comes before its destruction. A failed ASSERT
// leaves only this function and the calling test goes on, so the priority tests start their
// results at values they do not expect.
template <typename F>
void RunOnPlatformThread(F f,
                         ThreadPriority priority = ThreadPriority::NORMAL) {
  FunctionDelegate delegate(std::move(f));
  PlatformThreadHandle handle;
  ASSERT_TRUE(
      PlatformThread::CreateWithPriority(0, &delegate, &handle, priority));
  ASSERT_FALSE(handle.is_null());
  PlatformThread::Join(handle);
}

TEST(PlatformThreadTest, CreatedThreadsRunTheirDelegateWithTheirOwnIdentity) {
  PlatformThreadId main_id = PlatformThread::CurrentId();
  PlatformThreadId thread_id = kInvalidThreadId;
  PlatformThreadRef thread_ref;
  RunOnPlatformThread([&] {
    thread_id = PlatformThread::CurrentId();
    thread_ref = PlatformThread::CurrentRef();
  });
  EXPECT_NE(main_id, kInvalidThreadId);
  EXPECT_NE(thread_id, kInvalidThreadId);
  EXPECT_NE(thread_id, main_id);
  EXPECT_NE(thread_ref, PlatformThread::CurrentRef());
  EXPECT_EQ(main_id, PlatformThread::CurrentId());
}

TEST(PlatformThreadTest, LongNamesStayWholeInTheManager) {
  const std::string long_name(100, 'n');
  std::string seen_by_manager;
  // Room for the 63 bytes the system is given and the terminating null.
  char seen_by_system[64] = {};
  RunOnPlatformThread([&] {
    PlatformThread::SetName(long_name.c_str());
    // Copied into a string while the thread still runs, since its registration is removed once the
    // lambda has returned.
    seen_by_manager = PlatformThread::GetName();
    pthread_getname_np(pthread_self(), seen_by_system, sizeof(seen_by_system));
  });
  EXPECT_EQ(seen_by_manager, long_name);
  // The system keeps a prefix of it.
  std::string system_name(seen_by_system);
  // An empty name would pass the prefix comparison below, so it is ruled out first.
  EXPECT_FALSE(system_name.empty());
  EXPECT_LE(system_name.size(), 63u);
  EXPECT_EQ(long_name.compare(0, system_name.size(), system_name), 0);
}

TEST(PlatformThreadTest, ThePlatformGetsWholeCharactersOfTheName) {
  // The lengths sit around the 63-byte limit. After 61 letters a 2-byte character ends exactly at
  // byte 63 and stays; after 62 it would end at byte 64, so it is dropped whole and 62 bytes
  // remain. In the same way 60 letters and a 4-byte character come to 64 and are cut back to 60.
  const std::string a61(61, 'a');
  const std::string a62(62, 'a');
  const std::string e_acute = "\xC3\xA9";         // 2 bytes
  const std::string g_clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct {
    const char* what;
    std::string name;
    std::string expected;
  } const kCases[] = {
      {"short", "worker", "worker"},
      {"100 ASCII bytes", std::string(100, 'n'), std::string(63, 'n')},
      {"a character ending at byte 63", a61 + e_acute + "z", a61 + e_acute},
      {"a character across byte 63", a62 + e_acute, a62},
      {"a 4-byte character across byte 63", std::string(60, 'a') + g_clef,
       std::string(60, 'a')},
      {"exactly 63 bytes", a61 + e_acute, a61 + e_acute},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, internal::ThreadNameForPlatform(c.name.c_str()));
  }
}

id CurrentNSThread() {
  return mac::Send(mac::ObjCClass("NSThread"), "currentThread");
}

// Asks Cocoa for the priority, independently of the number recorded in the dictionary.
double NSThreadPriority() {
  return mac::Send<double()>(CurrentNSThread(), "threadPriority");
}

CFMutableDictionaryRef ThreadDictionary() {
  return reinterpret_cast<CFMutableDictionaryRef>(
      mac::Send(CurrentNSThread(), "threadDictionary"));
}

// Must spell the key exactly as the implementation does; the dictionary compares keys by content,
// so a separate constant finds the same entry.
CFStringRef PriorityKey() {
  return CFSTR("QvThreadPriorityKey");
}

// What the thread's dictionary holds under the key: the number, -1 for
// nothing, -2 for something that is no number.
int RecordedPriority() {
  const void* value = CFDictionaryGetValue(ThreadDictionary(), PriorityKey());
  if (!value)
    return -1;
  if (CFGetTypeID(value) != CFNumberGetTypeID())
    return -2;
  // Distinct from -1, -2 and the valid priorities 0 to 3.
  int number = -3;
  CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number);
  return number;
}

TEST(PlatformThreadTest, PriorityIsNormalUntilSetAndReadsBackOnceSet) {
  ThreadPriority fresh = ThreadPriority::REALTIME_AUDIO;
  // ThreadFunc has already recorded the default argument NORMAL when this lambda runs. A thread
  // with nothing recorded is covered by AnythingElseUnderThePriorityKeyReadsAsNormal.
  RunOnPlatformThread(
      [&] { fresh = PlatformThread::GetCurrentThreadPriority(); });
  EXPECT_EQ(fresh, ThreadPriority::NORMAL);

  ThreadPriority background = ThreadPriority::NORMAL;
  RunOnPlatformThread(
      [&] { background = PlatformThread::GetCurrentThreadPriority(); },
      ThreadPriority::BACKGROUND);
  EXPECT_EQ(background, ThreadPriority::BACKGROUND);

  ThreadPriority audio = ThreadPriority::NORMAL;
  RunOnPlatformThread([&] {
    // Replaces the NORMAL recorded at thread start. The number is stored whatever the Mach calls
    // return, so this checks the record and not the actual scheduling.
    PlatformThread::SetCurrentThreadPriority(ThreadPriority::REALTIME_AUDIO);
    audio = PlatformThread::GetCurrentThreadPriority();
  });
  EXPECT_EQ(audio, ThreadPriority::REALTIME_AUDIO);
  EXPECT_TRUE(
      PlatformThread::CanIncreaseThreadPriority(ThreadPriority::NORMAL));
}

// The switch is never turned back on, so this runs in a child.
TEST(PlatformThreadTest, ADisabledFeatureTurnsPrioritiesOff) {
  // Only status 0 passes: a failed CHECK crashes the child and a mismatch exits with 1.
  EXPECT_EXIT(
      {
        FeatureList::ClearInstanceForTesting();
        CHECK(FeatureList::InitializeInstance("", "ThreadPriorities"));
        InitializeThreadPrioritiesFeature();
        ThreadPriority seen = ThreadPriority::REALTIME_AUDIO;
        double thread_priority = -1;
        int recorded = 0;
        RunOnPlatformThread(
            [&] {
              // With priorities on, BACKGROUND would give BACKGROUND, 0.0 and 0 for these three,
              // so each of them tells the two states apart.
              seen = PlatformThread::GetCurrentThreadPriority();
              thread_priority = NSThreadPriority();
              recorded = RecordedPriority();
            },
            ThreadPriority::BACKGROUND);
        // The thread keeps the default priority and records no key.
        _exit(seen == ThreadPriority::NORMAL &&
                      !internal::ThreadPrioritiesEnabled() &&
                      thread_priority == 0.5 && recorded == -1
                  ? 0
                  : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PlatformThreadTest, PrioritiesStayOnUnlessAListDisablesThem) {
  // Taken out so that GetInstance() finds no list at first, and put back at the end for the tests
  // that follow.
  std::unique_ptr<FeatureList> saved = FeatureList::ClearInstanceForTesting();
  InitializeThreadPrioritiesFeature();
  EXPECT_TRUE(internal::ThreadPrioritiesEnabled());
  // Without a list the feature was not asked, so one can still be installed.
  EXPECT_TRUE(FeatureList::InitializeInstance("", ""));
  // Now that a list is installed, the feature is really looked up and its default applies.
  InitializeThreadPrioritiesFeature();
  EXPECT_TRUE(internal::ThreadPrioritiesEnabled());
  FeatureList::ClearInstanceForTesting();
  if (saved)
    FeatureList::RestoreInstanceForTesting(std::move(saved));
}

TEST(PlatformThreadTest, PrioritiesSetTheNSThreadAndItsDictionary) {
  // REALTIME_AUDIO has no row because it goes through Mach thread policies and does not set an
  // NSThread priority.
  struct {
    ThreadPriority priority;
    double thread_priority;
  } const kCases[] = {
      {ThreadPriority::BACKGROUND, 0.0},
      {ThreadPriority::NORMAL, 0.5},
      {ThreadPriority::DISPLAY, 1.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    double thread_priority = -1;
    int recorded = -1;
    ThreadPriority read_back = ThreadPriority::REALTIME_AUDIO;
    RunOnPlatformThread(
        [&] {
          thread_priority = NSThreadPriority();
          recorded = RecordedPriority();
          read_back = PlatformThread::GetCurrentThreadPriority();
        },
        c.priority);
    // 0.0, 0.5 and 1.0 are exact in binary, so they are compared without a tolerance.
    EXPECT_EQ(c.thread_priority, thread_priority);
    EXPECT_EQ(static_cast<int>(c.priority), recorded);
    EXPECT_EQ(c.priority, read_back);
  }
}

TEST(PlatformThreadTest, AnythingElseUnderThePriorityKeyReadsAsNormal) {
  // A std::thread does not pass through ThreadFunc, so its dictionary starts without a recorded
  // priority. The odd values stored below stay in this thread's own dictionary.
  std::thread([] {
    auto set = [](const void* value) {
      CFDictionarySetValue(ThreadDictionary(), PriorityKey(), value);
    };
    auto number = [](int value) {
      return CFNumberCreate(nullptr, kCFNumberIntType, &value);
    };
    EXPECT_EQ(ThreadPriority::NORMAL,
              PlatformThread::GetCurrentThreadPriority());
    // An NSString answers intValue too, so without the class check this text would read as 0,
    // which is BACKGROUND.
    CFStringRef text =
        CFStringCreateWithCString(nullptr, "0", kCFStringEncodingUTF8);
    // 4 and -1 lie just outside the valid range of 0 to 3. The 2 shows that a good number under
    // the same key is accepted, so the NORMAL results do not come from a key that is never read.
    CFNumberRef four = number(4), minus_one = number(-1), display = number(2);
    set(text);
    EXPECT_EQ(ThreadPriority::NORMAL,
              PlatformThread::GetCurrentThreadPriority());
    set(four);
    EXPECT_EQ(ThreadPriority::NORMAL,
              PlatformThread::GetCurrentThreadPriority());
    set(minus_one);
    EXPECT_EQ(ThreadPriority::NORMAL,
              PlatformThread::GetCurrentThreadPriority());
    set(display);
    EXPECT_EQ(ThreadPriority::DISPLAY,
              PlatformThread::GetCurrentThreadPriority());
    // The dictionary retains what it stores, so the references from the Create calls still have to
    // be released here.
    for (CFTypeRef object :
         {static_cast<CFTypeRef>(text), static_cast<CFTypeRef>(four),
          static_cast<CFTypeRef>(minus_one), static_cast<CFTypeRef>(display)}) {
      CFRelease(object);
    }
  }).join();
}

// In a fresh process no thread has been started through NSThread yet.
int CocoaIsMultithreadedAfterTheFirstThread() {
  id thread_class = mac::ObjCClass("NSThread");
  // If the flag were already set, the check after the thread creation would prove nothing, so this
  // gets its own status.
  if (mac::Send<BOOL()>(thread_class, "isMultiThreaded"))
    return 1;
  // Creating the thread is enough, because CreateThread calls InitThreading before pthread_create.
  RunOnPlatformThread([] {});
  if (!mac::Send<BOOL()>(thread_class, "isMultiThreaded"))
    return 2;
  // Later calls return at once and start nothing more.
  InitThreading();
  return 0;
}

// GoogleTest runs suites whose names end in DeathTest before the others, so a forked child does
// not inherit a flag set by earlier thread tests.
TEST(PlatformThreadDeathTest, CreatingAThreadMakesCocoaMultithreaded) {
  EXPECT_EXIT(_exit(CocoaIsMultithreadedAfterTheFirstThread()),
              testing::ExitedWithCode(0), "");
}

TEST(PlatformThreadTest, DefaultStackSizeFollowsTheStackLimit) {
  struct rlimit saved;
  // The limit belongs to the whole process, so the saved value is put back at the end.
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  size_t attr_size = 0;
  pthread_attr_getstacksize(&attributes, &attr_size);

  struct rlimit limit = saved;
  limit.rlim_cur = 8 << 20;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
    GTEST_SKIP() << "hard stack limit below 8 MiB";
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &limit), 0);
  // 8 << 20 is 8388608 bytes, so attributes of 512 KiB give way to the limit, while larger ones
  // would win.
  EXPECT_EQ(internal::GetDefaultThreadStackSize(attributes),
            std::max<size_t>(attr_size, 8 << 20));
  // A soft limit cannot exceed the hard one, so the unlimited case can be tried only when the hard
  // limit is unlimited too.
  if (saved.rlim_max == RLIM_INFINITY) {
    limit.rlim_cur = RLIM_INFINITY;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &limit), 0);
    EXPECT_EQ(internal::GetDefaultThreadStackSize(attributes), attr_size);
  }
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
  pthread_attr_destroy(&attributes);
}

TEST(PlatformThreadTest, NonJoinableThreadsRunToo) {
  // Nobody waits for the thread's end, so what it touches must outlive the
  // test.
  static std::atomic<bool> ran{false};
  // Never deleted, as the thread may still be inside ThreadMain when the test returns.
  static FunctionDelegate* const delegate =
      new FunctionDelegate([] { ran.store(true); });
  ASSERT_TRUE(PlatformThread::CreateNonJoinable(0, delegate));
  // With no join to order the two threads, the atomic flag is what carries the result across.
  while (!ran.load())
    PlatformThread::YieldCurrentThread();
}

TEST(PlatformThreadTest, SleepWaitsAtLeastTheSpan) {
  TimeTicks start = TimeTicks::Now();
  PlatformThread::Sleep(TimeDelta::FromMilliseconds(5));
  // Only the lower bound is checked, because the scheduler may wake the thread later than asked.
  EXPECT_GE(TimeTicks::Now() - start, TimeDelta::FromMilliseconds(5));
}

// The first timer signal interrupts the sleep, which must carry on; the
// second ends the process with success.
std::atomic<int> g_alarms{0};
// fetch_add returns the earlier count: the first signal sees 0 and returns, the second sees 1 and
// exits. _exit is used because exit() must not be called from a signal handler.
void OnAlarm(int) {
  if (g_alarms.fetch_add(1) >= 1)
    _exit(0);
}

void SleepForEverUnderATimer() {
  struct sigaction action = {};
  action.sa_handler = &OnAlarm;
  sigemptyset(&action.sa_mask);
  // Installed before the timer starts, since SIGALRM without a handler ends the process.
  sigaction(SIGALRM, &action, nullptr);
  // The first pair is the interval and the second the initial delay, both 10000 microseconds, so
  // the signals come after about 10 and 20 ms.
  struct itimerval every_10ms = {{0, 10000}, {0, 10000}};
  setitimer(ITIMER_REAL, &every_10ms, nullptr);
  PlatformThread::Sleep(TimeDelta::Max());
  _exit(1);  // The sleep ended.
}

TEST(PlatformThreadDeathTest, AnInfiniteSleepSleepsForEver) {
  EXPECT_EXIT(SleepForEverUnderATimer(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace base
