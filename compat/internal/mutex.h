// The layer's own lock and condition variable, annotated so that clang
// checks which state each lock guards. (The layer sits below the system's
// base library and cannot use its Lock.)
#ifndef COMPAT_INTERNAL_MUTEX_H_
#define COMPAT_INTERNAL_MUTEX_H_

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <chrono>

#if defined(__clang__)
#define COMPAT_TSA(x) __attribute__((x))
#else
#define COMPAT_TSA(x)
#endif

#define COMPAT_CAPABILITY(x) COMPAT_TSA(capability(x))
#define COMPAT_SCOPED_CAPABILITY COMPAT_TSA(scoped_lockable)
#define COMPAT_GUARDED_BY(x) COMPAT_TSA(guarded_by(x))
#define COMPAT_REQUIRES(...) COMPAT_TSA(requires_capability(__VA_ARGS__))
#define COMPAT_EXCLUDES(...) COMPAT_TSA(locks_excluded(__VA_ARGS__))
#define COMPAT_ACQUIRE(...) COMPAT_TSA(acquire_capability(__VA_ARGS__))
#define COMPAT_RELEASE(...) COMPAT_TSA(release_capability(__VA_ARGS__))
#define COMPAT_NO_THREAD_SAFETY_ANALYSIS COMPAT_TSA(no_thread_safety_analysis)

namespace compat::internal {

// A point of CLOCK_MONOTONIC as the kernel's waits take it.
inline timespec ToTimespec(std::chrono::steady_clock::time_point point) {
  const auto since_epoch = point.time_since_epoch();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec at = {};
  at.tv_sec = static_cast<time_t>(seconds.count());
  at.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            since_epoch - seconds)
                            .count());
  return at;
}

class COMPAT_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() COMPAT_ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void Unlock() COMPAT_RELEASE() { pthread_mutex_unlock(&mutex_); }

 private:
  friend class CondVar;
  // Spins a little before it sleeps. The layer's critical sections are
  // short, and a thread that sleeps on a lock held for a few hundred
  // nanoseconds waits tens of microseconds or more to be woken where its
  // processor has gone idle. Never destroyed: a process that exits may
  // still have threads taking it.
  pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

class COMPAT_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) COMPAT_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.Lock();
  }
  ~MutexLock() COMPAT_RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class CondVar {
 public:
  // CLOCK_MONOTONIC.
  using Clock = std::chrono::steady_clock;

  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  ~CondVar() { pthread_cond_destroy(&cv_); }

  void Wait(Mutex& mutex) COMPAT_REQUIRES(mutex) {
    pthread_cond_wait(&cv_, &mutex.mutex_);
  }
  // False when the deadline passed.
  bool WaitUntil(Mutex& mutex, Clock::time_point deadline)
      COMPAT_REQUIRES(mutex) {
    const timespec at = ToTimespec(deadline);
    return pthread_cond_clockwait(&cv_, &mutex.mutex_, CLOCK_MONOTONIC, &at) !=
           ETIMEDOUT;
  }
  void Signal() { pthread_cond_signal(&cv_); }
  void Broadcast() { pthread_cond_broadcast(&cv_); }

 private:
  pthread_cond_t cv_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_MUTEX_H_
