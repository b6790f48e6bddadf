/*
 * Holds the process-wide backend pointer in an atomic; its release store pairs with the acquire
 * load, so readers also see everything written before installation.
 */
#include "base/metrics/persistent_histogram_backend.h"

#include <atomic>

namespace base {
namespace internal {

namespace {

std::atomic<PersistentHistogramBackend*> g_backend{nullptr};

}  // namespace

PersistentHistogramBackend* GetPersistentHistogramBackend() {
  return g_backend.load(std::memory_order_acquire);
}

void SetPersistentHistogramBackend(PersistentHistogramBackend* backend) {
  g_backend.store(backend, std::memory_order_release);
}

}  // namespace internal
}  // namespace base
