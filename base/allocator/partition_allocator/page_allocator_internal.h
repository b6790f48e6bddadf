// The operating-system calls under the page allocator, kept apart from the
// placement and reservation policy of page_allocator.cc.
#ifndef BASE_ALLOCATOR_PARTITION_ALLOCATOR_PAGE_ALLOCATOR_INTERNAL_H_
#define BASE_ALLOCATOR_PARTITION_ALLOCATOR_PAGE_ALLOCATOR_INTERNAL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "base/allocator/partition_allocator/page_allocator.h"

namespace base {
namespace internal {

// The protection bits of an accessibility; PROT_NONE for unknown values.
int GetAccessFlags(PageAccessibilityConfiguration accessibility);

// One mapping call at `hint` (or anywhere). Null on failure, with errno kept
// as the last allocation error.
void* SystemAllocPagesInternal(void* hint,
                               size_t length,
                               PageAccessibilityConfiguration accessibility,
                               uint8_t page_tag);

// Unmaps `pre_slack` bytes at `base` and `post_slack` bytes after the kept
// `trim_length` bytes; returns the start of the kept part.
void* TrimMappingInternal(void* base,
                          size_t base_length,
                          size_t trim_length,
                          PageAccessibilityConfiguration accessibility,
                          size_t pre_slack,
                          size_t post_slack);

bool TrySetSystemPagesAccessInternal(
    void* address,
    size_t length,
    PageAccessibilityConfiguration accessibility);
void SetSystemPagesAccessInternal(void* address,
                                  size_t length,
                                  PageAccessibilityConfiguration accessibility);
void FreePagesInternal(void* address, size_t length);
void DecommitSystemPagesInternal(void* address, size_t length);
bool RecommitSystemPagesInternal(void* address, size_t length);

// The errno of the last failed mapping.
extern std::atomic<int32_t> g_alloc_page_error_code;

}  // namespace internal
}  // namespace base

#endif  // BASE_ALLOCATOR_PARTITION_ALLOCATOR_PAGE_ALLOCATOR_INTERNAL_H_
