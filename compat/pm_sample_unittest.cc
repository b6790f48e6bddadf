/*
 * Samples the test's own task before and after a busy loop and expects the energy impact to rise,
 * then expects sampling another port to fail and leave the output untouched.
 */
#include <libpmenergy.h>
#include <libpmsample.h>

#include <mach/mach.h>

#include <gtest/gtest.h>

namespace {

TEST(PmSampleTest, EnergyImpactGrowsWithProcessorTime) {
  pm_task_energy_data_t first = {};
  ASSERT_EQ(KERN_SUCCESS, pm_sample_task(mach_task_self(), &first, 0, 247));
  // Volatile keeps the loop from being optimised away, so processor time really passes between the
  // samples.
  volatile uint64_t x = 0;
  for (int i = 0; i < 20000000; ++i)
    x = x + i;
  pm_task_energy_data_t second = {};
  ASSERT_EQ(KERN_SUCCESS, pm_sample_task(mach_task_self(), &second, 0, 247));
  EXPECT_GT(pm_energy_impact(&second), pm_energy_impact(&first));
  EXPECT_GE(pm_energy_impact(&first), 0.0);
}

TEST(PmSampleTest, OnlyTheOwnTaskCanBeSampled) {
  pm_task_energy_data_t data = {};
  data.cpu_time_ns = 42;
  EXPECT_NE(KERN_SUCCESS, pm_sample_task(mach_task_self() + 1, &data, 0, 247));
  EXPECT_EQ(42u, data.cpu_time_ns);
}

}  // namespace
