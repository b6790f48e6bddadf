/*
 * Obtains page ranges from the system at aligned addresses and holds at most one spare range that
 * is given up when a mapping fails. AllocPages first asks for exactly the wanted length at aligned
 * hints, and only after repeated misplaced results maps extra and trims it. Both routes go through
 * AllocPagesIncludingReserved, which may call ReleaseReservation, so neither may run with
 * g_reserve_lock held. The remaining page operations pass straight to the system layer and leave
 * the reservation alone.
 */
#include "base/allocator/partition_allocator/page_allocator.h"

#include "base/allocator/partition_allocator/address_space_randomization.h"
#include "base/allocator/partition_allocator/page_allocator_internal.h"
#include "base/allocator/partition_allocator/spin_lock.h"
#include "base/check.h"
#include "base/thread_annotations.h"

namespace base {

namespace {

// The reservation is touched only when an allocation fails or a program
// reserves, so a spin lock is enough; it needs nothing else set up.
subtle::SpinLock g_reserve_lock;
// Null means that nothing is reserved. Address and size change together under the lock, because
// the size is needed to unmap the range.
void* g_reservation_address GUARDED_BY(g_reserve_lock) = nullptr;
size_t g_reservation_size GUARDED_BY(g_reserve_lock) = 0;

constexpr int kExactSizeTries = 3;

// Clears the low bits, which works only for a power of two: 0x1234567000 with a 2 MiB align gives
// 0x1234400000.
uintptr_t RoundDown(uintptr_t address, size_t align) {
  return address & ~(static_cast<uintptr_t>(align) - 1);
}

bool IsAligned(void* address, size_t align) {
  return (reinterpret_cast<uintptr_t>(address) & (align - 1)) == 0;
}

// A single attempt that leaves the reservation alone, so ReserveAddressSpace can call it while
// holding the lock.
void* SystemAllocPages(void* hint,
                       size_t length,
                       PageAccessibilityConfiguration accessibility,
                       uint8_t page_tag) {
  return internal::SystemAllocPagesInternal(hint, length, accessibility,
                                            page_tag);
}

// One mapping attempt; when it fails, the reservation is given up and the
// mapping tried once more.
void* AllocPagesIncludingReserved(void* address,
                                  size_t length,
                                  PageAccessibilityConfiguration accessibility,
                                  uint8_t page_tag) {
  void* result = SystemAllocPages(address, length, accessibility, page_tag);
  // When no reservation was held, nothing has been freed and the first failure stands.
  if (!result && ReleaseReservation())
    result = SystemAllocPages(address, length, accessibility, page_tag);
  return result;
}

// Rounding down can leave the random window; an align larger than the base gives null, which lets
// the system choose the place.
void* RandomAlignedBase(size_t align) {
  return reinterpret_cast<void*>(
      RoundDown(reinterpret_cast<uintptr_t>(GetRandomPageBase()), align));
}

}  // namespace

void* AllocPages(void* address,
                 size_t length,
                 size_t align,
                 PageAccessibilityConfiguration accessibility,
                 uint8_t page_tag) {
  if (!address)
    address = RandomAlignedBase(align);

  // The hint is honoured when that range is free; a random base usually is,
  // and is aligned already, so one exact-size mapping normally suffices.
  for (int i = 0; i < kExactSizeTries; ++i) {
    // The system may place the mapping elsewhere, and any aligned result is accepted, so a caller
    // that needs its exact address must compare.
    void* result =
        AllocPagesIncludingReserved(address, length, accessibility, page_tag);
    // The fallback has already been tried by now, and another hint would not cure a failure, so
    // the loop stops.
    if (!result)
      return nullptr;
    if (IsAligned(result, align))
      return result;
    // The misplaced range goes back before the next try, which uses a fresh random hint even if
    // the caller gave one.
    FreePages(result, length);
    address = RandomAlignedBase(align);
  }

  // Map enough to contain an aligned range wherever the mapping lands, then
  // trim the slack on both sides.
  size_t try_length = length + (align - kPageAllocationGranularity);
  // A wrapped sum would map too little, and trimming would then unmap memory outside it.
  CHECK(try_length >= length);
  void* base = AllocPagesIncludingReserved(GetRandomPageBase(), try_length,
                                           accessibility, page_tag);
  if (!base)
    return nullptr;
  // With length 0x3000 and align 0x10000, try_length is 0x12000. A base at offset 0x4000 gives
  // pre_slack 0xC000 and post_slack 0x3000, which with the length add up to try_length. Mappings
  // start on a page boundary, so pre_slack is at most align minus one page and post_slack cannot
  // go below zero.
  uintptr_t offset = reinterpret_cast<uintptr_t>(base) & (align - 1);
  size_t pre_slack = offset ? align - offset : 0;
  size_t post_slack = align - kPageAllocationGranularity - pre_slack;
  return internal::TrimMappingInternal(base, try_length, length, accessibility,
                                       pre_slack, post_slack);
}

void FreePages(void* address, size_t length) {
  internal::FreePagesInternal(address, length);
}

bool TrySetSystemPagesAccess(void* address,
                             size_t length,
                             PageAccessibilityConfiguration accessibility) {
  return internal::TrySetSystemPagesAccessInternal(address, length,
                                                   accessibility);
}

void SetSystemPagesAccess(void* address,
                          size_t length,
                          PageAccessibilityConfiguration accessibility) {
  internal::SetSystemPagesAccessInternal(address, length, accessibility);
}

void DecommitSystemPages(void* address, size_t length) {
  internal::DecommitSystemPagesInternal(address, length);
}

void DiscardSystemPages(void* address, size_t length) {
  internal::DecommitSystemPagesInternal(address, length);
}

bool RecommitSystemPages(void* address, size_t length) {
  return internal::RecommitSystemPagesInternal(address, length);
}

bool ReserveAddressSpace(size_t size) {
  subtle::SpinLock::Guard guard(g_reserve_lock);
  if (g_reservation_address)
    return false;
  // Going through AllocPagesIncludingReserved here could wait forever, since ReleaseReservation
  // takes the lock already held.
  void* mem =
      SystemAllocPages(nullptr, size, PageInaccessible, kPageTagReservation);
  if (!mem)
    return false;
  g_reservation_address = mem;
  g_reservation_size = size;
  return true;
}

bool ReleaseReservation() {
  subtle::SpinLock::Guard guard(g_reserve_lock);
  if (!g_reservation_address)
    return false;
  FreePages(g_reservation_address, g_reservation_size);
  g_reservation_address = nullptr;
  g_reservation_size = 0;
  return true;
}

bool ReleaseAddressSpaceReservation() {
  return ReleaseReservation();
}

bool HasReservationForTesting() {
  subtle::SpinLock::Guard guard(g_reserve_lock);
  return g_reservation_address != nullptr;
}

// A later success does not clear the value, so it has meaning only right after a null result.
// Another thread's failure can replace it.
int GetAllocPageErrorCode() {
  return internal::g_alloc_page_error_code.load(std::memory_order_relaxed);
}

}  // namespace base
