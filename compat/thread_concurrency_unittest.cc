/*
 * Checks thread ports, relative waits and thread_info where two threads must meet in a set order.
 * Workers leave their results in the test's locals, which are checked after join, so those reads
 * need no lock. Joining also means a worker's exit hook has run, which the dead-name checks depend
 * on. Where order matters before the join, a mutex and condition variable guard a flag or step,
 * and the last test also holds g_ipc_lock itself to show who needs it.
 */
#include <errno.h>
#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>
#include <mach/mach.h>

#include "compat/internal/ipc.h"

namespace {

TEST(ThreadPortConcurrencyTest, EachThreadHasItsOwnPortWhichDiesWithIt) {
  mach_port_t main_id = pthread_mach_thread_np(pthread_self());
  mach_port_t other_id = MACH_PORT_NULL;
  mach_port_t other_self = MACH_PORT_NULL;
  std::thread thread([&] {
    other_id = pthread_mach_thread_np(pthread_self());
    EXPECT_EQ(pthread_mach_thread_np(pthread_self()), other_id);
    // Keep a reference past the thread's end.
    other_self = mach_thread_self();
    thread_precedence_policy_data_t precedence = {63};
    EXPECT_EQ(thread_policy_set(other_id, THREAD_PRECEDENCE_POLICY,
                                reinterpret_cast<thread_policy_t>(&precedence),
                                THREAD_PRECEDENCE_POLICY_COUNT),
              KERN_SUCCESS);
  });
  thread.join();
  EXPECT_TRUE(MACH_PORT_VALID(other_id));
  EXPECT_NE(other_id, main_id);
  EXPECT_EQ(other_self, other_id);

  // The policy set on the other thread is not this thread's.
  thread_precedence_policy_data_t precedence = {0};
  mach_msg_type_number_t count = THREAD_PRECEDENCE_POLICY_COUNT;
  boolean_t get_default = FALSE;
  ASSERT_EQ(thread_policy_get(main_id, THREAD_PRECEDENCE_POLICY,
                              reinterpret_cast<thread_policy_t>(&precedence),
                              &count, &get_default),
            KERN_SUCCESS);
  // The worker stored 63 on its own port; nothing was set on this one, so the default 0 comes
  // back.
  EXPECT_EQ(precedence.importance, 0);

  // The ended thread's name is a dead name holding the reference kept.
  mach_port_urefs_t refs = 0;
  ASSERT_EQ(mach_port_get_refs(mach_task_self(), other_id,
                               MACH_PORT_RIGHT_DEAD_NAME, &refs),
            KERN_SUCCESS);
  // The worker's port had two references, the library's and the one from mach_thread_self; the
  // thread's end took the first.
  EXPECT_EQ(refs, 1u);
  thread_precedence_policy_data_t p = {1};
  // The name still exists here, but it no longer leads to a live thread port.
  EXPECT_EQ(thread_policy_set(other_id, THREAD_PRECEDENCE_POLICY,
                              reinterpret_cast<thread_policy_t>(&p),
                              THREAD_PRECEDENCE_POLICY_COUNT),
            KERN_INVALID_ARGUMENT);
  // Gives back the last reference, after which the name itself is gone.
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), other_id), KERN_SUCCESS);
  EXPECT_EQ(mach_port_get_refs(mach_task_self(), other_id,
                               MACH_PORT_RIGHT_DEAD_NAME, &refs),
            KERN_INVALID_NAME);
}

// The main thread asks first, while the worker is held back by `done`. The worker's own first
// request must then find the entry already registered rather than make a second port.
TEST(ThreadPortConcurrencyTest, PortOfAnotherThreadMatchesItsOwnAnswer) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool done = false;
  mach_port_t seen_inside = MACH_PORT_NULL;
  std::thread thread([&] {
    pthread_mutex_lock(&mutex);
    while (!done)
      pthread_cond_wait(&cond, &mutex);
    seen_inside = pthread_mach_thread_np(pthread_self());
    pthread_mutex_unlock(&mutex);
  });
  mach_port_t seen_outside = pthread_mach_thread_np(thread.native_handle());
  pthread_mutex_lock(&mutex);
  done = true;
  pthread_cond_signal(&cond);
  pthread_mutex_unlock(&mutex);
  thread.join();
  EXPECT_EQ(seen_inside, seen_outside);
}

TEST(PthreadExtrasConcurrencyTest, RelativeWaitIsWokenBySignal) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool signalled = false;
  std::thread signaller([&] {
    pthread_mutex_lock(&mutex);
    signalled = true;
    pthread_cond_signal(&cond);
    pthread_mutex_unlock(&mutex);
  });
  pthread_mutex_lock(&mutex);
  int rv = 0;
  // Far longer than the test needs, so a timeout here means the signal was lost.
  timespec hour = {3600, 0};
  // The flag covers a signal sent before the wait began, as well as spurious wake-ups.
  while (!signalled && rv == 0)
    rv = pthread_cond_timedwait_relative_np(&cond, &mutex, &hour);
  pthread_mutex_unlock(&mutex);
  signaller.join();
  EXPECT_EQ(rv, 0);
  EXPECT_TRUE(signalled);
}

// A thread reads its own CPU time without the port lock: tracing asks for
// it on every event, from every thread at once.
TEST(ThreadInfoConcurrencyTest, TheCallingThreadsInfoNeedsNoPortLock) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  // The order matters: await compares with `<`, so a later step also satisfies a wait for an
  // earlier one.
  enum { kStarting, kHasPort, kLocked, kDone } step = kStarting;
  kern_return_t result = KERN_FAILURE;
  auto advance = [&](decltype(step) next) {
    pthread_mutex_lock(&mutex);
    step = next;
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
  };
  // False when `until` did not come within ten seconds.
  auto await = [&](decltype(step) until) {
    pthread_mutex_lock(&mutex);
    int rv = 0;
    timespec limit = {10, 0};
    while (step < until && rv == 0)
      rv = pthread_cond_timedwait_relative_np(&cond, &mutex, &limit);
    // Tested again under the mutex, so a step that arrived just as the wait timed out still
    // counts.
    const bool reached = step >= until;
    pthread_mutex_unlock(&mutex);
    return reached;
  };

  std::thread reader([&] {
    // Making the thread's port takes the lock once.
    thread_act_t self = pthread_mach_thread_np(pthread_self());
    advance(kHasPort);
    await(kLocked);
    thread_basic_info_data_t info;
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    result = thread_info(self, THREAD_BASIC_INFO,
                         reinterpret_cast<thread_info_t>(&info), &count);
    advance(kDone);
  });
  ASSERT_TRUE(await(kHasPort));
  // Taken only after the reader has its port, since registering needs this lock. If thread_info
  // needed it too, the reader would block and await(kDone) would time out.
  compat::internal::g_ipc_lock.Lock();
  advance(kLocked);
  const bool finished_while_locked = await(kDone);
  // Must come before join: the reader's exit hook takes this lock, so joining with it held would
  // never return.
  compat::internal::g_ipc_lock.Unlock();
  reader.join();
  EXPECT_TRUE(finished_while_locked);
  EXPECT_EQ(result, KERN_SUCCESS);
}

}  // namespace
