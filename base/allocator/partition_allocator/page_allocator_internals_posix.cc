#include <errno.h>
#include <mach/vm_statistics.h>
#include <sys/mman.h>

#include "base/allocator/partition_allocator/page_allocator_internal.h"
#include "base/check.h"

namespace base {
namespace internal {

// Whether the process may map pages for generated code with MAP_JIT;
// decided once (page_allocator_internals_mac.cc).
bool UseMapJit();

std::atomic<int32_t> g_alloc_page_error_code{0};

int GetAccessFlags(PageAccessibilityConfiguration accessibility) {
  switch (accessibility) {
    case PageInaccessible:
      return PROT_NONE;
    case PageRead:
      return PROT_READ;
    case PageReadWrite:
      return PROT_READ | PROT_WRITE;
    case PageReadExecute:
      return PROT_READ | PROT_EXEC;
    case PageReadWriteExecute:
      return PROT_READ | PROT_WRITE | PROT_EXEC;
  }
  return PROT_NONE;
}

void* SystemAllocPagesInternal(void* hint,
                               size_t length,
                               PageAccessibilityConfiguration accessibility,
                               uint8_t page_tag) {
  int flags = MAP_ANONYMOUS | MAP_PRIVATE;
  if (page_tag == kPageTagJit && UseMapJit())
    flags |= MAP_JIT;
  // An anonymous mapping takes its virtual-memory tag in place of a
  // descriptor.
  void* result = mmap(hint, length, GetAccessFlags(accessibility), flags,
                      VM_MAKE_TAG(page_tag), 0);
  if (result == MAP_FAILED) {
    g_alloc_page_error_code.store(errno, std::memory_order_relaxed);
    return nullptr;
  }
  return result;
}

void* TrimMappingInternal(void* base,
                          size_t base_length,
                          size_t trim_length,
                          PageAccessibilityConfiguration accessibility,
                          size_t pre_slack,
                          size_t post_slack) {
  char* start = static_cast<char*>(base);
  if (pre_slack) {
    int res = munmap(start, pre_slack);
    CHECK(!res);
  }
  if (post_slack) {
    int res = munmap(start + pre_slack + trim_length, post_slack);
    CHECK(!res);
  }
  return start + pre_slack;
}

bool TrySetSystemPagesAccessInternal(
    void* address,
    size_t length,
    PageAccessibilityConfiguration accessibility) {
  return mprotect(address, length, GetAccessFlags(accessibility)) == 0;
}

void SetSystemPagesAccessInternal(
    void* address,
    size_t length,
    PageAccessibilityConfiguration accessibility) {
  CHECK_EQ(0, mprotect(address, length, GetAccessFlags(accessibility)));
}

void FreePagesInternal(void* address, size_t length) {
  CHECK(!munmap(address, length));
}

void DecommitSystemPagesInternal(void* address, size_t length) {
  // Reusable pages leave the process's footprint at once but keep their
  // mapping; where the kernel does not know that advice, dropping the
  // contents does the same.
  int ret = madvise(address, length, MADV_FREE_REUSABLE);
  if (ret)
    ret = madvise(address, length, MADV_DONTNEED);
  CHECK(0 == ret);
}

bool RecommitSystemPagesInternal(void* address, size_t length) {
  // Only accounting: the pages are usable either way, so a failure changes
  // nothing for the caller.
  madvise(address, length, MADV_FREE_REUSE);
  return true;
}

}  // namespace internal
}  // namespace base
