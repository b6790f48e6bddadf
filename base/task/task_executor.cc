#include "base/task/task_executor.h"

#include <atomic>

#include "base/threading/thread_local.h"

namespace base {

namespace {

ThreadLocalPointer<TaskExecutor>& CurrentTaskExecutor() {
  // Never destroyed: worker threads may read it during process exit.
  static auto* const current = new ThreadLocalPointer<TaskExecutor>();
  return *current;
}

constexpr int kNumTaskExecutorSlots = kMaxTaskExecutorExtensionId;

// Written during start-up; atomics keep a late registration from being a
// data race with a look-up on another thread.
std::atomic<TaskExecutor*> g_task_executors[kNumTaskExecutorSlots] = {};

bool IsValidExtensionId(uint8_t extension_id) {
  return extension_id >= kMinTaskExecutorExtensionId &&
         extension_id <= kMaxTaskExecutorExtensionId;
}

}  // namespace

TaskExecutor* GetTaskExecutorForCurrentThread() {
  return CurrentTaskExecutor().Get();
}

void SetTaskExecutorForCurrentThread(TaskExecutor* task_executor) {
  CurrentTaskExecutor().Set(task_executor);
}

bool RegisterTaskExecutor(uint8_t extension_id, TaskExecutor* task_executor) {
  if (!IsValidExtensionId(extension_id))
    return false;
  g_task_executors[extension_id - 1].store(task_executor,
                                           std::memory_order_release);
  return true;
}

void UnregisterTaskExecutorForTesting(uint8_t extension_id) {
  if (!IsValidExtensionId(extension_id))
    return;
  g_task_executors[extension_id - 1].store(nullptr, std::memory_order_release);
}

TaskExecutor* GetRegisteredTaskExecutorForTraits(const TaskTraits& traits) {
  const uint8_t extension_id = traits.extension_id();
  if (!IsValidExtensionId(extension_id))
    return nullptr;
  return g_task_executors[extension_id - 1].load(std::memory_order_acquire);
}

}  // namespace base
