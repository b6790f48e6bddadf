// The process-wide budget of mapped shared memory. Every mapping of a
// shared-memory region reserves its size, in whole pages, before it is made
// and gives the reservation back when it is unmapped, so that a peer that
// hands this process region after region cannot make it map more than the
// budget (one byte under 32 GiB) in all.
//
//   if (!AcquireMappingReservation(size))
//     return false;           // over budget: do not map
//   ... map; on failure ReleaseMappingReservation(size) ...
#ifndef BASE_MEMORY_SHARED_MEMORY_MAPPING_RESERVATION_H_
#define BASE_MEMORY_SHARED_MEMORY_MAPPING_RESERVATION_H_

#include <stddef.h>
#include <stdint.h>

namespace base {

// The largest total of reservations.
inline constexpr uint64_t kMaxMappingReservation = 0x7ffffffff;

// Reserves `size` rounded up to whole pages; false, reserving nothing, when
// the total would exceed the budget.
[[nodiscard]] bool AcquireMappingReservation(size_t size);

// Gives back what AcquireMappingReservation(size) reserved.
void ReleaseMappingReservation(size_t size);

// The bytes reserved now.
uint64_t GetMappingReservationForTesting();

}  // namespace base

#endif  // BASE_MEMORY_SHARED_MEMORY_MAPPING_RESERVATION_H_
