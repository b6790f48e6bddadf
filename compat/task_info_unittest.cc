/*
 * Checks the task calls on the test's own task: processor times that grow with work, the record
 * size of each flavour, and a role that survives a round trip. Counts and the default flag are
 * both input and output, so the tests set them again wherever an earlier call may have changed
 * them. The role is state of the whole process, not of one test.
 */
#include <mach/mach.h>

#include <gtest/gtest.h>

namespace {

// Widens before multiplying, so long times do not overflow: 3 s and 250 us give 3000250.
int64_t Microseconds(const time_value_t& t) {
  return int64_t{t.seconds} * 1000000 + t.microseconds;
}

// Burns processor time until the process's own count has grown.
void Spin() {
  // Volatile keeps the compiler from dropping a loop whose result nobody uses.
  volatile uint64_t x = 0;
  for (int i = 0; i < 20000000; ++i)
    x = x + i;
}

TEST(TaskInfoTest, ThreadTimesGrowWithWork) {
  task_thread_times_info_data_t before;
  mach_msg_type_number_t count = TASK_THREAD_TIMES_INFO_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            task_info(mach_task_self(), TASK_THREAD_TIMES_INFO,
                      reinterpret_cast<task_info_t>(&before), &count));
  // Two times of two integers each, seconds and microseconds.
  EXPECT_EQ(4u, count);
  Spin();
  task_thread_times_info_data_t after;
  ASSERT_EQ(KERN_SUCCESS,
            task_info(mach_task_self(), TASK_THREAD_TIMES_INFO,
                      reinterpret_cast<task_info_t>(&after), &count));
  // User and system time are added because the work may be charged to either.
  EXPECT_GT(Microseconds(after.user_time) + Microseconds(after.system_time),
            Microseconds(before.user_time) + Microseconds(before.system_time));
  // The microseconds are only the part below a full second, not the whole time.
  EXPECT_LT(after.user_time.microseconds, 1000000);
}

TEST(TaskInfoTest, FlavoursHaveTheirCounts) {
  task_basic_info_64_data_t basic;
  mach_msg_type_number_t count = TASK_BASIC_INFO_64_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            task_info(mach_task_self(), TASK_BASIC_INFO_64,
                      reinterpret_cast<task_info_t>(&basic), &count));
  EXPECT_EQ(10u, count);

  task_power_info_data_t power;
  count = TASK_POWER_INFO_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            task_info(mach_task_self(), TASK_POWER_INFO,
                      reinterpret_cast<task_info_t>(&power), &count));
  // The count is in 4-byte units, so six 64-bit fields make 12.
  EXPECT_EQ(12u, count);
  EXPECT_EQ(0u, power.task_platform_idle_wakeups);

  count = TASK_POWER_INFO_COUNT - 1;
  EXPECT_NE(KERN_SUCCESS,
            task_info(mach_task_self(), TASK_POWER_INFO,
                      reinterpret_cast<task_info_t>(&power), &count));
  // Full room again, so that the foreign task name is the only reason left to refuse.
  count = TASK_POWER_INFO_COUNT;
  EXPECT_NE(KERN_SUCCESS,
            task_info(mach_task_self() + 1, TASK_POWER_INFO,
                      reinterpret_cast<task_info_t>(&power), &count));
}

TEST(TaskPolicyTest, RoleIsKeptAndReportedBack) {
  task_category_policy_data_t policy;
  mach_msg_type_number_t count = TASK_CATEGORY_POLICY_COUNT;
  boolean_t get_default = FALSE;
  // Expects that nothing in this process has set a role before; there is no call that returns it
  // to the unset state.
  ASSERT_EQ(KERN_SUCCESS,
            task_policy_get(mach_task_self(), TASK_CATEGORY_POLICY,
                            reinterpret_cast<task_policy_t>(&policy), &count,
                            &get_default));
  // Nothing set yet: the default.
  EXPECT_TRUE(get_default);
  EXPECT_EQ(TASK_UNSPECIFIED, policy.role);

  policy.role = TASK_BACKGROUND_APPLICATION;
  ASSERT_EQ(KERN_SUCCESS,
            task_policy_set(mach_task_self(), TASK_CATEGORY_POLICY,
                            reinterpret_cast<task_policy_t>(&policy),
                            TASK_CATEGORY_POLICY_COUNT));
  get_default = FALSE;
  // Overwritten so that the role checked below must come from the call and not from what was left
  // in the record.
  policy.role = TASK_UNSPECIFIED;
  ASSERT_EQ(KERN_SUCCESS,
            task_policy_get(mach_task_self(), TASK_CATEGORY_POLICY,
                            reinterpret_cast<task_policy_t>(&policy), &count,
                            &get_default));
  EXPECT_FALSE(get_default);
  EXPECT_EQ(TASK_BACKGROUND_APPLICATION, policy.role);

  // Asking for the default still gives it.
  get_default = TRUE;
  // The background role is still stored; the request for the default only hides it for this call.
  ASSERT_EQ(KERN_SUCCESS,
            task_policy_get(mach_task_self(), TASK_CATEGORY_POLICY,
                            reinterpret_cast<task_policy_t>(&policy), &count,
                            &get_default));
  EXPECT_EQ(TASK_UNSPECIFIED, policy.role);

  // Not one of the accepted roles, so the call must fail.
  policy.role = 99;
  EXPECT_NE(KERN_SUCCESS,
            task_policy_set(mach_task_self(), TASK_CATEGORY_POLICY,
                            reinterpret_cast<task_policy_t>(&policy),
                            TASK_CATEGORY_POLICY_COUNT));
  policy.role = TASK_FOREGROUND_APPLICATION;
  EXPECT_EQ(KERN_SUCCESS,
            task_policy_set(mach_task_self(), TASK_CATEGORY_POLICY,
                            reinterpret_cast<task_policy_t>(&policy),
                            TASK_CATEGORY_POLICY_COUNT));
}

}  // namespace
