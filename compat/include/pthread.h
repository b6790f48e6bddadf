// The C library's POSIX threads, with the extras of the macOS threads
// library: a thread's Mach port, naming the calling thread, the top of a
// thread's stack and relative condition waits.
#ifndef COMPAT_PTHREAD_H_
#define COMPAT_PTHREAD_H_

#include_next <pthread.h>

#include <time.h>

#include <mach/port.h>

#ifdef __cplusplus
extern "C" {
#endif

// The name of the thread's Mach port: a 32-bit number that stays the same
// for the thread's whole life. No user reference is added.
mach_port_t pthread_mach_thread_np(pthread_t thread);

// The highest address of the thread's stack.
void* pthread_get_stackaddr_np(pthread_t thread);

// pthread_cond_wait for at most `reltime` of the monotonic clock; ETIMEDOUT
// when it elapsed.
int pthread_cond_timedwait_relative_np(pthread_cond_t* cond,
                                       pthread_mutex_t* mutex,
                                       const struct timespec* reltime);

// Names the calling thread (the macOS form; see below).
int compat_pthread_setname_self(const char* name);

#ifdef __cplusplus
}

// Names the calling thread, as macOS's one-argument form does. The kernel
// keeps at most 15 bytes of a thread name here, so it is given the longest
// prefix of whole UTF-8 characters that fits; the call never fails for a
// long name.
inline int pthread_setname_np(const char* name) {
  return compat_pthread_setname_self(name);
}
#endif

#endif  // COMPAT_PTHREAD_H_
