/*
 * Finds the upper end of a thread's stack by adding its size to its lowest address; null if the
 * query fails.
 */
#include <pthread.h>

#include <stdint.h>

extern "C" void* pthread_get_stackaddr_np(pthread_t thread) {
  pthread_attr_t attr;
  if (pthread_getattr_np(thread, &attr) != 0)
    return nullptr;
  void* low = nullptr;
  size_t size = 0;
  int rv = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rv != 0 || !low)
    return nullptr;
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(low) + size);
}
