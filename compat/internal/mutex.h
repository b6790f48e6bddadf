// The layer's own lock and condition variable, annotated so that clang
// checks which state each lock guards. (The layer sits below the system's
// base library and cannot use its Lock.)
#ifndef COMPAT_INTERNAL_MUTEX_H_
#define COMPAT_INTERNAL_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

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

class COMPAT_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() COMPAT_ACQUIRE() { mutex_.lock(); }
  void Unlock() COMPAT_RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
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
  using Clock = std::chrono::steady_clock;

  void Wait(Mutex& mutex) COMPAT_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // False when the deadline passed.
  bool WaitUntil(Mutex& mutex, Clock::time_point deadline)
      COMPAT_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    bool woken = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void Signal() { cv_.notify_one(); }
  void Broadcast() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_MUTEX_H_
