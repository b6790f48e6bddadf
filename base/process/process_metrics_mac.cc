/*
 * Reads CPU time, wake-ups, energy, descriptors, heap use, system memory and address-space regions
 * from the operating system. The task queries first turn the process handle into a task port
 * through TaskForPid. The wake-up and energy getters then pass a cumulative reading, together with
 * the object's stored sample, to a calculator in the internal namespace, which returns the rate
 * and updates the sample. The functions that ask the host or look up a region hold the port they
 * receive in a scoped right, so an early return releases it too.
 */
#include "base/process/process_metrics.h"

#include <libpmenergy.h>
#include <libpmsample.h>
#include <libproc.h>
#include <mach/mach.h>
#include <mach/mach_time.h>
#include <mach/mach_vm.h>
#include <malloc/malloc.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/mac/scoped_mach_port.h"
#include "base/process/port_provider_mac.h"
#include "base/time/time.h"

namespace base {

namespace {

// The sample kinds the energy impact is computed from.
constexpr uint32_t kEnergySampleFlags = 247;

// Host page counts are in pages of 4 KiB.
constexpr int64_t kKilobytesPerPage = 4;

bool GetTaskInfo(mach_port_t task, task_basic_info_64* task_info_data) {
  if (task == MACH_PORT_NULL)
    return false;
  // On input the count is the capacity of the buffer and on output the size filled in, so it has
  // to be set before the call.
  mach_msg_type_number_t count = TASK_BASIC_INFO_64_COUNT;
  kern_return_t kr =
      task_info(task, TASK_BASIC_INFO_64,
                reinterpret_cast<task_info_t>(task_info_data), &count);
  return kr == KERN_SUCCESS;
}

// Adds a {seconds, microseconds} value, carrying whole seconds.
void AddTimeValue(const time_value_t& value,
                  int64_t* seconds,
                  int64_t* microseconds) {
  *seconds += value.seconds;
  *microseconds += value.microseconds;
  // One carry is enough while both parts are below a second: 700000 plus 600000 microseconds is
  // 1300000, which becomes 1 second and 300000.
  if (*microseconds > 999999) {
    *seconds += 1;
    *microseconds -= 1000000;
  }
}

double GetEnergyImpactOfTask(mach_port_t task) {
  pm_task_energy_data_t energy_info = {};
  if (pm_sample_task(task, &energy_info, mach_absolute_time(),
                     kEnergySampleFlags) != KERN_SUCCESS) {
    // CalculateEnergyImpactPerSecond takes a stored total of 0 for a missing sample, so when the
    // first reading fails the next one only starts the measurement.
    return 0;
  }
  return pm_energy_impact(&energy_info);
}

// The power counters of the task; zero without a task or on failure.
task_power_info_data_t GetPowerInfo(mach_port_t task) {
  task_power_info_data_t power_info = {};
  if (task == MACH_PORT_NULL)
    return power_info;
  mach_msg_type_number_t count = TASK_POWER_INFO_COUNT;
  if (task_info(task, TASK_POWER_INFO,
                reinterpret_cast<task_info_t>(&power_info),
                &count) != KERN_SUCCESS) {
    // A fresh zeroed value, so that the result does not depend on what the failed call left in
    // power_info. A count of 0 makes CalculateEventsPerSecond start over and return 0 instead of a
    // wrapped difference.
    return task_power_info_data_t{};
  }
  return power_info;
}

// Saturates where a plain cast would change the value: 3 TiB is 3221225472 kilobytes, above the
// largest int, and comes out as 2147483647. A negative value, possible for a difference of two
// page counts, becomes 0.
int ClampToInt(int64_t value) {
  if (value < 0)
    return 0;
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

}  // namespace

// The provider is kept as a raw pointer that this class does not delete. It is used again by later
// queries, so it must outlive the object.
ProcessMetrics::ProcessMetrics(ProcessHandle process,
                               PortProvider* port_provider)
    : process_(process), port_provider_(port_provider) {}

ProcessMetrics::~ProcessMetrics() = default;

// static
std::unique_ptr<ProcessMetrics> ProcessMetrics::CreateProcessMetrics(
    ProcessHandle process,
    PortProvider* port_provider) {
  // The constructor is private and out of reach for std::make_unique, hence the plain new.
  return std::unique_ptr<ProcessMetrics>(
      new ProcessMetrics(process, port_provider));
}

// static
std::unique_ptr<ProcessMetrics> ProcessMetrics::CreateCurrentProcessMetrics() {
  return CreateProcessMetrics(getpid(), nullptr);
}

// The provider is asked first, and mach_task_self() is the fallback for the current process alone.
// Another process without a provider, or one for which the provider returns no port, yields
// MACH_PORT_NULL. The callers here use the port without releasing it.
mach_port_t ProcessMetrics::TaskForPid(ProcessHandle process) const {
  mach_port_t task = MACH_PORT_NULL;
  if (port_provider_)
    task = port_provider_->TaskForPid(process);
  if (task == MACH_PORT_NULL && process == getpid())
    task = mach_task_self();
  return task;
}

TimeDelta ProcessMetrics::GetCumulativeCPUUsage() {
  mach_port_t task = TaskForPid(process_);
  if (task == MACH_PORT_NULL)
    return TimeDelta();

  // The live threads' times, then those of the threads that have ended.
  task_thread_times_info thread_info_data;
  mach_msg_type_number_t thread_info_count = TASK_THREAD_TIMES_INFO_COUNT;
  kern_return_t kr = task_info(task, TASK_THREAD_TIMES_INFO,
                               reinterpret_cast<task_info_t>(&thread_info_data),
                               &thread_info_count);
  if (kr != KERN_SUCCESS)
    return TimeDelta();
  task_basic_info_64 task_info_data;
  if (!GetTaskInfo(task, &task_info_data))
    return TimeDelta();

  // User and system time are added for the live threads and then for the ended ones. The time of a
  // thread moves from the first pair to the second when it ends, so leaving out either pair would
  // lose time.
  int64_t seconds = 0;
  int64_t microseconds = 0;
  AddTimeValue(thread_info_data.user_time, &seconds, &microseconds);
  AddTimeValue(thread_info_data.system_time, &seconds, &microseconds);
  AddTimeValue(task_info_data.user_time, &seconds, &microseconds);
  AddTimeValue(task_info_data.system_time, &seconds, &microseconds);
  return TimeDelta::FromMicroseconds(seconds * kMicrosecondsPerSecond +
                                     microseconds);
}

int ProcessMetrics::GetIdleWakeupsPerSecond() {
  task_power_info_data_t power_info = GetPowerInfo(TaskForPid(process_));
  return internal::CalculateEventsPerSecond(
      power_info.task_interrupt_wakeups, &last_absolute_idle_wakeups_,
      TimeTicks::Now(), &last_idle_wakeups_time_);
}

// Keeps its own count and time, apart from those of GetIdleWakeupsPerSecond, so the two can be
// called at different intervals without shortening each other's span.
int ProcessMetrics::GetPackageIdleWakeupsPerSecond() {
  task_power_info_data_t power_info = GetPowerInfo(TaskForPid(process_));
  return internal::CalculateEventsPerSecond(
      power_info.task_platform_idle_wakeups,
      &last_absolute_package_idle_wakeups_, TimeTicks::Now(),
      &last_package_idle_wakeups_time_);
}

int ProcessMetrics::GetEnergyImpact() {
  // Mach absolute time rather than TimeTicks, because the calculator subtracts in these units and
  // converts the difference itself.
  uint64_t now = mach_absolute_time();
  double total_energy_impact = GetEnergyImpactOfTask(TaskForPid(process_));
  return internal::CalculateEnergyImpactPerSecond(total_energy_impact,
                                                  &last_energy_impact_, now,
                                                  &last_energy_impact_time_);
}

namespace internal {

// The times are unsigned, so `now` must not be earlier than `*last_time`: the difference would
// wrap to a huge span.
int CalculateEnergyImpactPerSecond(double impact,
                                   double* last_impact,
                                   uint64_t now,
                                   uint64_t* last_time) {
  if (*last_impact == 0) {
    *last_impact = impact;
    *last_time = now;
    return 0;
  }
  if (now == *last_time)
    return 0;
  // Samples less than a microsecond apart have no elapsed time at the
  // clock's resolution; dividing by it gave INT_MIN. They are kept apart
  // from the next sample instead, which then measures the longer span.
  int64_t elapsed_us = MachAbsoluteTimeToMicroseconds(now - *last_time);
  if (elapsed_us <= 0)
    return 0;
  double seconds = TimeDelta::FromMicroseconds(elapsed_us).InSecondsF();
  double per_second = (impact - *last_impact) / seconds;
  *last_impact = impact;
  *last_time = now;
  // Clamped while still a double, because converting an out-of-range double to int is undefined.
  // An impact going from 1 to 2.5 in 1.5 s is 1 per second and returns 100.
  return static_cast<int>(std::clamp<double>(per_second * 100,
                                             std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
}

}  // namespace internal

int ProcessMetrics::GetOpenFdCount() const {
  // Without a buffer the call returns the number of bytes to allocate for the list. That can be
  // more than the list needs, so the count below comes from the bytes the second call wrote.
  int size = proc_pidinfo(process_, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (size < 0)
    return -1;
  auto fds = std::make_unique<char[]>(static_cast<size_t>(size));
  int written = proc_pidinfo(process_, PROC_PIDLISTFDS, 0, fds.get(), size);
  if (written < 0)
    return -1;
  return written / static_cast<int>(sizeof(struct proc_fdinfo));
}

size_t ProcessMetrics::GetMallocUsage() {
  malloc_statistics_t stats = {};
  // A null zone asks for the totals of all zones together.
  malloc_zone_statistics(nullptr, &stats);
  return stats.size_in_use;
}

// Fields are written as the queries succeed, so `meminfo` is only meaningful when true is
// returned: if the second query fails, total is already new while the other fields keep their old
// values.
bool GetSystemMemoryInfo(SystemMemoryInfoKB* meminfo) {
  // mach_host_self() hands the caller a send right, which would leak on each call if it were not
  // released.
  mac::ScopedMachSendRight host(mach_host_self());

  host_basic_info_data_t hostinfo;
  mach_msg_type_number_t count = HOST_BASIC_INFO_COUNT;
  if (host_info(host.get(), HOST_BASIC_INFO,
                reinterpret_cast<host_info_t>(&hostinfo),
                &count) != KERN_SUCCESS) {
    return false;
  }
  meminfo->total = ClampToInt(static_cast<int64_t>(hostinfo.max_mem / 1024));

  vm_statistics64_data_t vm_info;
  // The first query used count for its own, different structure, so it is set again to the
  // capacity of this one.
  count = HOST_VM_INFO64_COUNT;
  if (host_statistics64(host.get(), HOST_VM_INFO64,
                        reinterpret_cast<host_info64_t>(&vm_info),
                        &count) != KERN_SUCCESS) {
    return false;
  }
  // The free count includes the speculative pages, which are reported apart.
  meminfo->free = ClampToInt(
      (static_cast<int64_t>(vm_info.free_count) - vm_info.speculative_count) *
      kKilobytesPerPage);
  meminfo->speculative =
      ClampToInt(int64_t{vm_info.speculative_count} * kKilobytesPerPage);
  meminfo->file_backed =
      ClampToInt(int64_t{vm_info.external_page_count} * kKilobytesPerPage);
  meminfo->purgeable =
      ClampToInt(int64_t{vm_info.purgeable_count} * kKilobytesPerPage);
  return true;
}

// Counts the active pages alone; wired or compressed pages are not part of the figure. 262144
// active pages give 1048576 kilobytes.
size_t GetSystemCommitCharge() {
  mac::ScopedMachSendRight host(mach_host_self());
  vm_statistics_data_t data;
  mach_msg_type_number_t count = HOST_VM_INFO_COUNT;
  if (host_statistics(host.get(), HOST_VM_INFO,
                      reinterpret_cast<host_info_t>(&data),
                      &count) != KERN_SUCCESS) {
    return 0;
  }
  // In 64 bits: a 32-bit product would wrap once 4 GiB are active.
  return static_cast<size_t>(data.active_count) * 4096 / 1024;
}

// The call overwrites `*address` with the start of the region it found, which lies below the given
// address when that falls inside a region. To walk an address space, continue from `*address +
// *size` until the result is MachVMRegionResult_Finished.
MachVMRegionResult GetTopInfo(mach_port_t task,
                              mach_vm_address_t* address,
                              mach_vm_size_t* size,
                              vm_region_top_info_data_t* info) {
  mach_msg_type_number_t info_count = VM_REGION_TOP_INFO_COUNT;
  mach_port_t object_name = MACH_PORT_NULL;
  kern_return_t kr = mach_vm_region(task, address, size, VM_REGION_TOP_INFO,
                                    reinterpret_cast<vm_region_info_t>(info),
                                    &info_count, &object_name);
  // The call hands over a right to the region's memory object; it is not
  // needed.
  mac::ScopedMachSendRight object_name_right(object_name);
  // This code means that no region lies at or above the address, so it marks the end of a walk and
  // is kept apart from real failures.
  if (kr == KERN_INVALID_ADDRESS)
    return MachVMRegionResult_Finished;
  if (kr != KERN_SUCCESS)
    return MachVMRegionResult_Error;
  return MachVMRegionResult_Success;
}

// Works like GetTopInfo, address update included, but asks for the 64-bit basic information, which
// holds the protection of the region.
MachVMRegionResult GetBasicInfo(mach_port_t task,
                                mach_vm_address_t* address,
                                mach_vm_size_t* size,
                                vm_region_basic_info_data_64_t* info) {
  mach_msg_type_number_t info_count = VM_REGION_BASIC_INFO_COUNT_64;
  mach_port_t object_name = MACH_PORT_NULL;
  kern_return_t kr = mach_vm_region(
      task, address, size, VM_REGION_BASIC_INFO_64,
      reinterpret_cast<vm_region_info_t>(info), &info_count, &object_name);
  // Takes ownership before the result is checked, so that each of the returns below releases the
  // right.
  mac::ScopedMachSendRight object_name_right(object_name);
  if (kr == KERN_INVALID_ADDRESS)
    return MachVMRegionResult_Finished;
  if (kr != KERN_SUCCESS)
    return MachVMRegionResult_Error;
  return MachVMRegionResult_Success;
}

}  // namespace base
