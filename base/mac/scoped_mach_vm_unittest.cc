/*
 * Checks which pages stay mapped as a ScopedMachVM is reset or destroyed. The fixture maps three
 * adjacent pages for each test, which hands some or none of them to the owner and probes them one
 * by one.
 */
#include "base/mac/scoped_mach_vm.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace base::mac {
namespace {

// Whether the page at `address` is mapped.
bool IsMapped(vm_address_t address) {
  return msync(reinterpret_cast<void*>(address), 1, MS_ASYNC) == 0;
}

class ScopedMachVMTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        vm_allocate(mach_task_self(), &base_, 3 * page_, VM_FLAGS_ANYWHERE),
        KERN_SUCCESS);
  }
  void TearDown() override {
    vm_deallocate(mach_task_self(), base_, 3 * page_);
  }

  const vm_size_t page_ = static_cast<vm_size_t>(getpagesize());
  vm_address_t base_ = 0;
};

TEST_F(ScopedMachVMTest, ResetToTheMiddleFreesHeadAndTail) {
  ScopedMachVM vm(base_, 3 * page_);
  // The old range is pages 0 to 2 and the new one is page 1, so the head is page 0 and the tail is
  // page 2.
  vm.Reset(base_ + page_, page_);
  EXPECT_FALSE(IsMapped(base_));
  EXPECT_TRUE(IsMapped(base_ + page_));
  EXPECT_FALSE(IsMapped(base_ + 2 * page_));
  EXPECT_EQ(vm.address(), base_ + page_);
  EXPECT_EQ(vm.size(), page_);
}

TEST_F(ScopedMachVMTest, ResetToNothingAndDestructionFreeEverything) {
  {
    ScopedMachVM vm(base_, 2 * page_);
    vm.Reset(0, 0);
    EXPECT_FALSE(IsMapped(base_));
    EXPECT_FALSE(IsMapped(base_ + page_));
    EXPECT_TRUE(IsMapped(base_ + 2 * page_));
    // The owner is empty by now, so it takes the third page without freeing anything, and its
    // destructor releases that page.
    vm.Reset(base_ + 2 * page_, page_);
  }
  EXPECT_FALSE(IsMapped(base_ + 2 * page_));
}

TEST_F(ScopedMachVMTest, EmptyOwnerFreesNothing) {
  {
    ScopedMachVM vm;
    vm.Reset(0, 0);
  }
  EXPECT_TRUE(IsMapped(base_));
}

}  // namespace
}  // namespace base::mac
