/*
 * Checks the thread calls from a single thread: port names and their references, policies, CPU
 * times, kernel thread names, the stack address and expired waits. The tests share the calling
 * thread, so its port and recorded policies carry over from one to the next. Those that change
 * something visible either compare with a value read beforehand, as the reference test does, or
 * restore it, as the name test does.
 */
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>
#include <mach/mach.h>

namespace {

// Reads the count without changing it. A name that holds no send right fails the expectation.
mach_port_urefs_t SendRefs(mach_port_t name) {
  mach_port_urefs_t refs = 0;
  EXPECT_EQ(
      mach_port_get_refs(mach_task_self(), name, MACH_PORT_RIGHT_SEND, &refs),
      KERN_SUCCESS);
  return refs;
}

TEST(ThreadPortTest, StableNameAndMachThreadSelfTakesAReference) {
  mach_port_t id = pthread_mach_thread_np(pthread_self());
  EXPECT_TRUE(MACH_PORT_VALID(id));
  EXPECT_EQ(pthread_mach_thread_np(pthread_self()), id);

  // Compared relatively, because other code in the process may already hold references to this
  // thread's port.
  mach_port_urefs_t before = SendRefs(id);
  mach_port_t self = mach_thread_self();
  EXPECT_EQ(self, id);
  EXPECT_EQ(SendRefs(id), before + 1);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), self), KERN_SUCCESS);
  EXPECT_EQ(SendRefs(id), before);
}

TEST(ThreadPolicyTest, PoliciesAreRecordedAndReadBack) {
  thread_act_t thread = pthread_mach_thread_np(pthread_self());

  // Before anything is set, the defaults come back and say so.
  thread_extended_policy_data_t extended = {FALSE};
  mach_msg_type_number_t count = THREAD_EXTENDED_POLICY_COUNT;
  // FALSE asks for the recorded values; as none were set for this flavor, the call turns it to
  // TRUE.
  boolean_t get_default = FALSE;
  ASSERT_EQ(thread_policy_get(thread, THREAD_EXTENDED_POLICY,
                              reinterpret_cast<thread_policy_t>(&extended),
                              &count, &get_default),
            KERN_SUCCESS);
  EXPECT_TRUE(extended.timeshare);
  EXPECT_TRUE(get_default);

  // Computation 2175000 is within constraint 2465000, so the set is accepted.
  thread_time_constraint_policy_data_t tc = {2900000, 2175000, 2465000, FALSE};
  ASSERT_EQ(thread_policy_set(thread, THREAD_TIME_CONSTRAINT_POLICY,
                              reinterpret_cast<thread_policy_t>(&tc),
                              THREAD_TIME_CONSTRAINT_POLICY_COUNT),
            KERN_SUCCESS);
  thread_time_constraint_policy_data_t read = {};
  count = THREAD_TIME_CONSTRAINT_POLICY_COUNT;
  // Reset because the earlier call left it TRUE, which would ask for the defaults again.
  get_default = FALSE;
  ASSERT_EQ(thread_policy_get(thread, THREAD_TIME_CONSTRAINT_POLICY,
                              reinterpret_cast<thread_policy_t>(&read), &count,
                              &get_default),
            KERN_SUCCESS);
  EXPECT_FALSE(get_default);
  EXPECT_EQ(read.period, tc.period);
  EXPECT_EQ(read.computation, tc.computation);
  EXPECT_EQ(read.constraint, tc.constraint);
  EXPECT_EQ(read.preemptible, tc.preemptible);

  thread_latency_qos_policy_data_t qos = {LATENCY_QOS_TIER_3};
  EXPECT_EQ(thread_policy_set(thread, THREAD_LATENCY_QOS_POLICY,
                              reinterpret_cast<thread_policy_t>(&qos),
                              THREAD_LATENCY_QOS_POLICY_COUNT),
            KERN_SUCCESS);
}

TEST(ThreadPolicyTest, RejectsBadArguments) {
  thread_act_t thread = pthread_mach_thread_np(pthread_self());
  // Valid on its own (50 is within 80), so the cases using it can fail only for the reason they
  // name.
  thread_time_constraint_policy_data_t tc = {100, 50, 80, FALSE};
  thread_time_constraint_policy_data_t backwards = {100, 90, 80, FALSE};
  // Each case breaks one rule. The short count of 3 is one less than the four values of a time
  // constraint, and 99 is not in the policy table.
  struct {
    const char* what;
    thread_act_t thread;
    thread_policy_flavor_t flavor;
    thread_time_constraint_policy_data_t* policy;
    mach_msg_type_number_t count;
  } kCases[] = {
      {"not a thread", mach_task_self(), THREAD_TIME_CONSTRAINT_POLICY, &tc,
       THREAD_TIME_CONSTRAINT_POLICY_COUNT},
      {"unknown flavor", thread, 99, &tc, THREAD_TIME_CONSTRAINT_POLICY_COUNT},
      {"short count", thread, THREAD_TIME_CONSTRAINT_POLICY, &tc, 3},
      {"computation beyond constraint", thread, THREAD_TIME_CONSTRAINT_POLICY,
       &backwards, THREAD_TIME_CONSTRAINT_POLICY_COUNT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        thread_policy_set(c.thread, c.flavor,
                          reinterpret_cast<thread_policy_t>(c.policy), c.count),
        KERN_INVALID_ARGUMENT);
  }
}

TEST(ThreadInfoTest, BasicInfoReportsGrowingCpuTime) {
  thread_act_t thread = pthread_mach_thread_np(pthread_self());
  auto cpu_us = [&] {
    thread_basic_info_data_t info;
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    EXPECT_EQ(thread_info(thread, THREAD_BASIC_INFO,
                          reinterpret_cast<thread_info_t>(&info), &count),
              KERN_SUCCESS);
    EXPECT_EQ(count, THREAD_BASIC_INFO_COUNT);
    // Widened to 64 bits before multiplying: in 32 bits, the microseconds would overflow after
    // about 2147 seconds.
    return (int64_t{info.user_time.seconds} + info.system_time.seconds) *
               1000000 +
           info.user_time.microseconds + info.system_time.microseconds;
  };
  int64_t before = cpu_us();
  volatile uint64_t sink = 0;
  // Spins until 2000 more microseconds of CPU time are charged. Sleeping would not do, as it uses
  // almost none; `sink` is volatile so that the work is not optimized away.
  while (cpu_us() < before + 2000)
    sink = sink + 1;
  EXPECT_GE(cpu_us(), before + 2000);

  thread_basic_info_data_t info;
  // Less room than the structure needs, so the call must refuse rather than fill part of it.
  mach_msg_type_number_t short_count = 4;
  EXPECT_EQ(thread_info(thread, THREAD_BASIC_INFO,
                        reinterpret_cast<thread_info_t>(&info), &short_count),
            KERN_INVALID_ARGUMENT);
}

TEST(ThreadNameTest, LongNamesAreCutToWholeCharactersForTheKernel) {
  // Room for the kernel's 15 bytes and the NUL. The name is put back at the end because it belongs
  // to the test runner's thread.
  char saved[16];
  ASSERT_EQ(pthread_getname_np(pthread_self(), saved, sizeof(saved)), 0);
  // In the last case 13 letters and the two-byte character fill the 15 bytes exactly, so only the
  // `z` is cut.
  struct {
    std::string name;
    std::string kernel_name;
  } kCases[] = {
      {"short", "short"},
      {std::string(100, 'x'), std::string(15, 'x')},
      // "é" is two bytes: the 15th byte would split it.
      {"abcdefghijklmn\xc3\xa9z", "abcdefghijklmn"},
      {"abcdefghijklm\xc3\xa9z", "abcdefghijklm\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The one-argument form is the macOS one; it names the calling thread.
    EXPECT_EQ(pthread_setname_np(c.name.c_str()), 0);
    char name[16];
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof(name)), 0);
    EXPECT_EQ(name, c.kernel_name);
  }
  pthread_setname_np(saved);
}

TEST(PthreadExtrasTest, StackAddressIsTheTopOfTheCallersStack) {
  int local = 0;
  auto* top = static_cast<char*>(pthread_get_stackaddr_np(pthread_self()));
  ASSERT_NE(top, nullptr);
  // The stack grows downwards, so a local variable lies below the top.
  EXPECT_GT(top, reinterpret_cast<char*>(&local));
  // 64 MiB is a loose bound: it only shows that the address belongs to this stack and not to some
  // distant mapping.
  EXPECT_LT(top - reinterpret_cast<char*>(&local), 1 << 26);
}

TEST(PthreadExtrasTest, RelativeWaitWithNoTimeLeftTimesOut) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  // A condition wait requires the mutex to be held, and returns with it held again even on a
  // timeout, so one lock serves both rounds.
  pthread_mutex_lock(&mutex);
  // A negative time is treated like zero: the deadline is the present moment.
  for (timespec rel : {timespec{0, 0}, timespec{-1, 0}}) {
    EXPECT_EQ(pthread_cond_timedwait_relative_np(&cond, &mutex, &rel),
              ETIMEDOUT);
  }
  pthread_mutex_unlock(&mutex);
}

}  // namespace
