// POSIX threads, plus the Darwin extensions the system calls.
#ifndef COMPAT_PTHREAD_H_
#define COMPAT_PTHREAD_H_

#include_next <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

// The highest address of the thread's stack (stacks grow down from it), or
// null when it cannot be determined.
void* pthread_get_stackaddr_np(pthread_t thread);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // COMPAT_PTHREAD_H_
