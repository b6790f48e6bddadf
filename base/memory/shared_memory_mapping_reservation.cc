/*
 * Keeps one atomic count of reserved bytes for the whole process. Acquiring and releasing round a
 * size with the same function, so a release with the size that was granted cancels it exactly. The
 * limit is tested only when acquiring; releasing just subtracts.
 */
#include "base/memory/shared_memory_mapping_reservation.h"

#include <atomic>
#include <optional>

#include "base/check.h"
#include "base/process/process_metrics.h"

namespace base {

namespace {

constinit std::atomic<uint64_t> g_reserved{0};

// Clearing the low bits relies on the page size being a power of two. With 4096-byte pages, 0
// stays 0, 1 becomes 4096 and 4097 becomes 8192.
std::optional<uint64_t> RoundToPages(size_t size) {
  const uint64_t mask = static_cast<uint64_t>(GetPageSize()) - 1;
  uint64_t rounded;
  if (__builtin_add_overflow(static_cast<uint64_t>(size), mask, &rounded))
    return std::nullopt;
  return rounded & ~mask;
}

}  // namespace

bool AcquireMappingReservation(size_t size) {
  std::optional<uint64_t> amount = RoundToPages(size);
  if (!amount)
    return false;
  // Relaxed: the counter guards nothing but itself.
  uint64_t current = g_reserved.load(std::memory_order_relaxed);
  uint64_t total;
  // A failed exchange reloads current, so each retry tests the limit against the newest total.
  do {
    if (__builtin_add_overflow(current, *amount, &total) ||
        total > kMaxMappingReservation) {
      return false;
    }
  } while (!g_reserved.compare_exchange_weak(current, total,
                                             std::memory_order_relaxed));
  return true;
}

void ReleaseMappingReservation(size_t size) {
  // A size that was granted rounds without overflow.
  std::optional<uint64_t> amount = RoundToPages(size);
  CHECK(amount.has_value());
  g_reserved.fetch_sub(*amount, std::memory_order_relaxed);
}

uint64_t GetMappingReservationForTesting() {
  return g_reserved.load(std::memory_order_relaxed);
}

}  // namespace base
