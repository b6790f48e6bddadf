/*
 * Exercises mmap, madvise, mincore and munmap with Darwin's flags and argument types, each test on
 * its own private anonymous mapping of four 4096-byte pages. A failed mapping ends its test at
 * once through ASSERT_NE, because the writes that follow need a valid address.
 */
#include <sys/mman.h>

#include <mach/vm_statistics.h>

#include <string.h>

#include <gtest/gtest.h>

namespace {

constexpr size_t kLength = 4 * 4096;

TEST(MmanTest, TaggedJitMappingIsUsable) {
  // For anonymous memory Darwin takes a VM tag in the descriptor argument, so no file is involved.
  void* p = mmap(nullptr, kLength, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_JIT, VM_MAKE_TAG(255), 0);
  ASSERT_NE(MAP_FAILED, p);
  memset(p, 0xC3, kLength);
  EXPECT_EQ(0, munmap(p, kLength));
}

TEST(MmanTest, ReusableAdviceKeepsTheMappingAndItsAccess) {
  auto* p = static_cast<unsigned char*>(
      mmap(nullptr, kLength, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS, VM_MAKE_TAG(254), 0));
  ASSERT_NE(MAP_FAILED, p);
  memset(p, 0x5A, kLength);
  ASSERT_EQ(0, madvise(p, kLength, MADV_FREE_REUSABLE));
  // Still mapped and writable; the contents are either kept or zero.
  EXPECT_TRUE(p[0] == 0x5A || p[0] == 0);
  p[0] = 7;
  EXPECT_EQ(0, madvise(p, kLength, MADV_FREE_REUSE));
  EXPECT_EQ(7, p[0]);
  EXPECT_EQ(0, munmap(p, kLength));
}

TEST(MmanTest, MincoreFillsACharVectorWithResidency) {
  auto* p = static_cast<char*>(mmap(nullptr, kLength, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(MAP_FAILED, p);
  // With huge pages, touching page 0 could make its untouched neighbours resident too.
  ASSERT_EQ(0, madvise(p, kLength, MADV_NOHUGEPAGE));
  p[0] = 1;
  p[2 * 4096] = 1;
  // 9 has its low bit set, so the zeros expected below must have been written by mincore.
  char vec[4] = {9, 9, 9, 9};
  ASSERT_EQ(0, mincore(p, kLength, vec));
  EXPECT_EQ(1, vec[0] & 1);
  EXPECT_EQ(0, vec[1] & 1);
  EXPECT_EQ(1, vec[2] & 1);
  EXPECT_EQ(0, vec[3] & 1);
  // An address inside a page is refused, as on macOS.
  EXPECT_EQ(-1, mincore(p + 1, 4096, vec));
  EXPECT_EQ(0, munmap(p, kLength));
}

}  // namespace
