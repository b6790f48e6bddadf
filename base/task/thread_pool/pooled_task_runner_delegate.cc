#include "base/task/thread_pool/pooled_task_runner_delegate.h"

#include <atomic>

namespace base {
namespace internal {

namespace {

std::atomic<uint64_t> g_next_generation{1};
// The generation of the live delegate; 0 for none. A delegate that goes
// clears it only while it is still its own: a pool created before the old
// one was destroyed stays live.
std::atomic<uint64_t> g_live_generation{0};

}  // namespace

PooledTaskRunnerDelegate::PooledTaskRunnerDelegate()
    : generation_(g_next_generation.fetch_add(1, std::memory_order_relaxed)) {
  g_live_generation.store(generation_, std::memory_order_release);
}

PooledTaskRunnerDelegate::~PooledTaskRunnerDelegate() {
  uint64_t expected = generation_;
  g_live_generation.compare_exchange_strong(expected, 0,
                                            std::memory_order_acq_rel);
}

// static
bool PooledTaskRunnerDelegate::AnyDelegateAlive() {
  return g_live_generation.load(std::memory_order_acquire) != 0;
}

// static
bool PooledTaskRunnerDelegate::IsAlive(uint64_t generation) {
  return g_live_generation.load(std::memory_order_acquire) == generation;
}

}  // namespace internal
}  // namespace base
