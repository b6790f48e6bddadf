// WorkIdProvider: a per-thread counter of units of work. The thread
// controller advances it before each task and each idle or internal step,
// so that observers on other threads (a hang watcher, for instance) can
// tell whether the thread has made progress.
//
//   WorkIdProvider::GetForCurrentThread()->IncrementWorkId();
//
// 0 means no work has begun yet; once advanced the id never returns to 0.
#ifndef BASE_MESSAGE_LOOP_WORK_ID_PROVIDER_H_
#define BASE_MESSAGE_LOOP_WORK_ID_PROVIDER_H_

#include <stdint.h>

#include <atomic>

namespace base {

class WorkIdProvider {
 public:
  // Created on first use; freed when the thread ends.
  static WorkIdProvider* GetForCurrentThread();

  WorkIdProvider(const WorkIdProvider&) = delete;
  WorkIdProvider& operator=(const WorkIdProvider&) = delete;

  // Any thread may read it.
  unsigned int GetWorkId() const {
    return work_id_.load(std::memory_order_relaxed);
  }
  // Only on the provider's own thread. Skips 0 when it wraps.
  void IncrementWorkId();
  void SetWorkId(unsigned int work_id) {
    work_id_.store(work_id, std::memory_order_relaxed);
  }

 private:
  WorkIdProvider() = default;
  ~WorkIdProvider() = default;

  static void Delete(void* provider);

  // Written by its own thread only; other threads read it whole.
  std::atomic<unsigned int> work_id_{0};
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_WORK_ID_PROVIDER_H_
