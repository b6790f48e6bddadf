/*
 * Checks the host calls against the live machine: how references to the host port are counted,
 * what the information calls fill in, and which arguments they turn down. The port is shared by
 * the whole process, so the tests pair their mach_host_self calls with mach_port_deallocate to
 * leave its count as they found it.
 */
#include <mach/mach.h>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(HostTest, HostPortIsASendRightPerCall) {
  mach_port_t host = mach_host_self();
  ASSERT_NE(MACH_PORT_NULL, host);
  EXPECT_EQ(host, mach_host_self());
  mach_port_urefs_t refs = 0;
  ASSERT_EQ(KERN_SUCCESS, mach_port_get_refs(mach_task_self(), host,
                                             MACH_PORT_RIGHT_SEND, &refs));
  // Run alone, this sees 3: one reference the layer keeps plus one per call above. Dropping two
  // leaves 1, so the name can still be queried below.
  EXPECT_GE(refs, 2u);
  EXPECT_EQ(KERN_SUCCESS, mach_port_deallocate(mach_task_self(), host));
  EXPECT_EQ(KERN_SUCCESS, mach_port_deallocate(mach_task_self(), host));
  mach_port_urefs_t after = 0;
  ASSERT_EQ(KERN_SUCCESS, mach_port_get_refs(mach_task_self(), host,
                                             MACH_PORT_RIGHT_SEND, &after));
  EXPECT_EQ(refs - 2, after);
}

TEST(HostTest, BasicInfoReportsProcessorsAndMemory) {
  mach_port_t host = mach_host_self();
  host_basic_info_data_t info;
  mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            host_info(host, HOST_BASIC_INFO,
                      reinterpret_cast<host_info_t>(&info), &count));
  // Counts are in 32-bit words, so 12 means 48 bytes; the literal catches a change in the
  // structure's size that HOST_BASIC_INFO_COUNT would follow silently.
  EXPECT_EQ(12u, count);
  EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF), info.max_cpus);
  EXPECT_GE(info.max_cpus, info.avail_cpus);
  uint64_t physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                      static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // max_mem is the full amount, whereas memory_size stops at 2 GiB.
  EXPECT_EQ(physical, info.max_mem);
  mach_port_deallocate(mach_task_self(), host);
}

TEST(HostTest, StatisticsReportPageCounts) {
  mach_port_t host = mach_host_self();
  vm_statistics64_data_t stats64;
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  ASSERT_EQ(
      KERN_SUCCESS,
      host_statistics64(host, HOST_VM_INFO64,
                        reinterpret_cast<host_info64_t>(&stats64), &count));
  EXPECT_EQ(38u, count);
  EXPECT_GT(stats64.free_count, 0u);
  EXPECT_GT(stats64.active_count, 0u);
  EXPECT_EQ(0u, stats64.speculative_count);

  vm_statistics_data_t stats;
  // The count is both input and output: the call above left 38 in it, which would overstate this
  // smaller buffer.
  count = HOST_VM_INFO_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            host_statistics(host, HOST_VM_INFO,
                            reinterpret_cast<host_info_t>(&stats), &count));
  EXPECT_EQ(15u, count);
  EXPECT_GT(stats.active_count, 0u);
  mach_port_deallocate(mach_task_self(), host);
}

TEST(HostTest, RejectsOtherPortsFlavoursAndShortBuffers) {
  mach_port_t host = mach_host_self();
  host_basic_info_data_t info;
  mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
  EXPECT_NE(KERN_SUCCESS,
            host_info(mach_task_self(), HOST_BASIC_INFO,
                      reinterpret_cast<host_info_t>(&info), &count));
  // This flavour belongs to host_statistics. The count still holds 12, because a rejected call
  // returns before writing it.
  EXPECT_NE(KERN_SUCCESS,
            host_info(host, HOST_VM_INFO, reinterpret_cast<host_info_t>(&info),
                      &count));
  // One word short: 11 fails the minimum of 12 before anything is copied out.
  count = HOST_BASIC_INFO_COUNT - 1;
  EXPECT_NE(KERN_SUCCESS,
            host_info(host, HOST_BASIC_INFO,
                      reinterpret_cast<host_info_t>(&info), &count));
  mach_port_deallocate(mach_task_self(), host);
}

}  // namespace
