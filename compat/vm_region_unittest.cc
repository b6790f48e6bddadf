/*
 * Checks what mach_vm_region reports about memory set up with mmap and mprotect. The fixture makes
 * three neighbouring pages with different access, and each test starts a lookup from an address
 * and compares the bounds, access or page counts that come back. Query wraps the basic-info call
 * and also checks the object port it returns.
 */
#include <mach/mach.h>
#include <mach/mach_vm.h>

#include <string.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

namespace {

// mprotect takes page-aligned addresses, so the fixture's offsets need a system page size of 4096.
constexpr size_t kPage = 4096;

// Three pages of one mapping with different access, so that each is a
// region of its own.
class VmRegionTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = static_cast<char*>(mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, base_);
    memset(base_, 1, kPage);  // only the first page is resident
    // The change of access splits the mapping. Without it one lookup would report 3 * 4096 bytes.
    ASSERT_EQ(0, mprotect(base_ + kPage, kPage, PROT_NONE));
    ASSERT_EQ(0, mprotect(base_ + 2 * kPage, kPage, PROT_READ));
  }
  void TearDown() override { munmap(base_, 3 * kPage); }

  kern_return_t Query(mach_vm_address_t* address,
                      mach_vm_size_t* size,
                      vm_region_basic_info_data_64_t* info) {
    mach_msg_type_number_t count = VM_REGION_BASIC_INFO_COUNT_64;
    // Starts as a non-null name, so that the check below proves the call itself stored
    // MACH_PORT_NULL.
    mach_port_t object = 1;
    kern_return_t kr = mach_vm_region(
        mach_task_self(), address, size, VM_REGION_BASIC_INFO_64,
        reinterpret_cast<vm_region_info_t>(info), &count, &object);
    if (kr == KERN_SUCCESS) {
      EXPECT_EQ(MACH_PORT_NULL, object);
    }
    return kr;
  }

  char* base_ = nullptr;
};

TEST_F(VmRegionTest, BasicInfoGivesBoundsAndAccess) {
  struct {
    size_t page;
    vm_prot_t protection;
  } kCases[] = {
      {0, VM_PROT_READ | VM_PROT_WRITE}, {1, VM_PROT_NONE}, {2, VM_PROT_READ}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page);
    // An address inside the page finds the region that holds it.
    mach_vm_address_t address =
        reinterpret_cast<mach_vm_address_t>(base_ + c.page * kPage + 100);
    mach_vm_size_t size = 0;
    vm_region_basic_info_data_64_t info;
    ASSERT_EQ(KERN_SUCCESS, Query(&address, &size, &info));
    EXPECT_EQ(reinterpret_cast<mach_vm_address_t>(base_ + c.page * kPage),
              address);
    EXPECT_EQ(kPage, size);
    EXPECT_EQ(c.protection, info.protection);
    EXPECT_FALSE(info.shared);
  }
}

TEST_F(VmRegionTest, TopInfoCountsResidentPages) {
  mach_vm_address_t address = reinterpret_cast<mach_vm_address_t>(base_);
  mach_vm_size_t size = 0;
  vm_region_top_info_data_t top;
  mach_msg_type_number_t count = VM_REGION_TOP_INFO_COUNT;
  mach_port_t object;
  ASSERT_EQ(KERN_SUCCESS,
            mach_vm_region(
                mach_task_self(), &address, &size, VM_REGION_TOP_INFO,
                reinterpret_cast<vm_region_info_t>(&top), &count, &object));
  EXPECT_EQ(5u, count);
  // SetUp wrote to the first page alone, and that page is a region of its own, so one page is
  // counted.
  EXPECT_EQ(1u, top.private_pages_resident);
  EXPECT_EQ(SM_PRIVATE, top.share_mode);
}

TEST_F(VmRegionTest, AddressBeyondEveryRegionIsInvalid) {
  mach_vm_address_t address = ~mach_vm_address_t{0} - kPage;
  mach_vm_size_t size = 0;
  vm_region_basic_info_data_64_t info;
  EXPECT_EQ(KERN_INVALID_ADDRESS, Query(&address, &size, &info));
}

}  // namespace
