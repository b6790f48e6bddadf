#include "base/task/thread_pool/thread_pool_instance.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/system/sys_info.h"
#include "base/task/thread_pool/thread_pool_impl.h"

namespace base {

namespace {

// Set by the owner of the pool at start-up; read from any thread.
std::atomic<ThreadPoolInstance*> g_thread_pool{nullptr};

}  // namespace

ThreadPoolInstance::InitParams::InitParams(int max_num_foreground_threads_in)
    : max_num_foreground_threads(max_num_foreground_threads_in) {}

ThreadPoolInstance::ScopedExecutionFence::ScopedExecutionFence() {
  if (ThreadPoolInstance* thread_pool = ThreadPoolInstance::Get())
    thread_pool->BeginFence();
}

ThreadPoolInstance::ScopedExecutionFence::~ScopedExecutionFence() {
  if (ThreadPoolInstance* thread_pool = ThreadPoolInstance::Get())
    thread_pool->EndFence();
}

ThreadPoolInstance::ScopedBestEffortExecutionFence::
    ScopedBestEffortExecutionFence() {
  if (ThreadPoolInstance* thread_pool = ThreadPoolInstance::Get())
    thread_pool->BeginBestEffortFence();
}

ThreadPoolInstance::ScopedBestEffortExecutionFence::
    ~ScopedBestEffortExecutionFence() {
  if (ThreadPoolInstance* thread_pool = ThreadPoolInstance::Get())
    thread_pool->EndBestEffortFence();
}

ThreadPoolInstance::~ThreadPoolInstance() = default;

// static
ThreadPoolInstance::InitParams ThreadPoolInstance::DefaultInitParams() {
  return InitParams(std::max(3, SysInfo::NumberOfProcessors() - 1));
}

void ThreadPoolInstance::StartWithDefaultParams() {
  Start(DefaultInitParams(), nullptr);
}

// static
void ThreadPoolInstance::Create(StringPiece name) {
  Set(std::make_unique<internal::ThreadPoolImpl>(name));
}

// static
void ThreadPoolInstance::CreateAndStartWithDefaultParams(StringPiece name) {
  Create(name);
  Get()->StartWithDefaultParams();
}

// static
void ThreadPoolInstance::Set(std::unique_ptr<ThreadPoolInstance> thread_pool) {
  // The old pool goes out of reach first, so that nothing posts to it while
  // it is torn down; its threads are joined before it is freed, since they
  // may still run its tasks and its service thread may hold a wake-up for
  // its delayed-task manager.
  std::unique_ptr<ThreadPoolInstance> previous(g_thread_pool.exchange(nullptr));
  if (previous) {
    previous->JoinForTesting();
    previous.reset();
  }
  g_thread_pool.store(thread_pool.release());
}

// static
ThreadPoolInstance* ThreadPoolInstance::Get() {
  return g_thread_pool.load(std::memory_order_acquire);
}

}  // namespace base
