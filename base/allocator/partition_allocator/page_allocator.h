// The page allocator: whole pages of anonymous memory from the operating
// system, placed at random addresses so that their location cannot be
// guessed, with changes of access, decommit and recommit.
//
//   void* pages = AllocPages(nullptr, 64 * kPageAllocationGranularity,
//                            kPageAllocationGranularity,
//                            PageReadWrite, /*page_tag=*/1);
//   SetSystemPagesAccess(pages, kPageAllocationGranularity, PageInaccessible);
//   FreePages(pages, 64 * kPageAllocationGranularity);
//
// One address-space reservation may be held (ReserveAddressSpace); when an
// allocation fails, the reservation is given back and the allocation tried
// once more, so that running out of memory first sacrifices it. Failures to
// unmap, protect or decommit are fatal: they mean the caller's bookkeeping is
// wrong.
#ifndef BASE_ALLOCATOR_PARTITION_ALLOCATOR_PAGE_ALLOCATOR_H_
#define BASE_ALLOCATOR_PARTITION_ALLOCATOR_PAGE_ALLOCATOR_H_

#include <stddef.h>
#include <stdint.h>

namespace base {

enum PageAccessibilityConfiguration {
  PageInaccessible = 0,
  PageRead = 1,
  PageReadWrite = 2,
  PageReadExecute = 3,
  PageReadWriteExecute = 4,
};

// Mappings carry an 8-bit virtual-memory tag, which memory tools show.
// These two have a meaning here:
constexpr uint8_t kPageTagReservation = 254;  // the address-space reservation
constexpr uint8_t kPageTagJit = 255;  // may hold code generated at run time

constexpr size_t kPageAllocationGranularity = 4096;
constexpr size_t kSystemPageSize = 4096;

// Maps `length` bytes (a multiple of the granularity) aligned to `align` (a
// power of two, at least the granularity) at `address` when given and free,
// otherwise at a random address. Null on failure; GetAllocPageErrorCode then
// tells why.
void* AllocPages(void* address,
                 size_t length,
                 size_t align,
                 PageAccessibilityConfiguration accessibility,
                 uint8_t page_tag);

// Unmaps pages obtained from AllocPages.
void FreePages(void* address, size_t length);

// Changes the access of mapped pages. The Try form reports failure; the
// other ends the process on it.
bool TrySetSystemPagesAccess(void* address,
                             size_t length,
                             PageAccessibilityConfiguration accessibility);
void SetSystemPagesAccess(void* address,
                          size_t length,
                          PageAccessibilityConfiguration accessibility);

// Gives the pages' memory back to the system while keeping the mapping and
// its access; their contents are lost. The discard form is the same call.
void DecommitSystemPages(void* address, size_t length);
void DiscardSystemPages(void* address, size_t length);

// Marks decommitted pages as in use again. Always succeeds.
bool RecommitSystemPages(void* address, size_t length);

// Reserves `size` bytes of inaccessible address space, unless a reservation
// is already held. True only when a new reservation was made.
bool ReserveAddressSpace(size_t size);

// Gives the reservation back. True only when one was held.
bool ReleaseReservation();
bool ReleaseAddressSpaceReservation();

bool HasReservationForTesting();

// The errno of the last failed mapping.
int GetAllocPageErrorCode();

}  // namespace base

#endif  // BASE_ALLOCATOR_PARTITION_ALLOCATOR_PAGE_ALLOCATOR_H_
