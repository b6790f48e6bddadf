// Resource use of a process (ProcessMetrics) and of the machine (system
// memory, commit charge, regions of an address space), with the process's
// descriptor limits and the page size.
//
//   std::unique_ptr<base::ProcessMetrics> metrics =
//       base::ProcessMetrics::CreateCurrentProcessMetrics();
//   metrics->GetCPUUsage();              // 0: the first call only samples
//   ...
//   double percent = metrics->GetCPUUsage();  // since the previous call
//
// The rate queries (CPU usage, wake-ups, energy impact) compare against the
// object's previous sample: the first call of each returns 0. An object is
// used by one thread at a time.
#ifndef BASE_PROCESS_PROCESS_METRICS_H_
#define BASE_PROCESS_PROCESS_METRICS_H_

#include <mach/mach.h>
#include <mach/mach_vm.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include <memory>

#include "base/process/process_handle.h"
#include "base/time/time.h"

namespace base {

class DictionaryValue;
class PortProvider;

class ProcessMetrics {
 public:
  ProcessMetrics(const ProcessMetrics&) = delete;
  ProcessMetrics& operator=(const ProcessMetrics&) = delete;
  ~ProcessMetrics();

  // Metrics of `process`, whose task port `port_provider` supplies (null
  // for none: only the current process can then be measured).
  static std::unique_ptr<ProcessMetrics> CreateProcessMetrics(
      ProcessHandle process,
      PortProvider* port_provider);
  static std::unique_ptr<ProcessMetrics> CreateCurrentProcessMetrics();

  // CPU time the process has used, its ended threads included; zero when it
  // cannot be read.
  TimeDelta GetCumulativeCPUUsage();

  // CPU use since the previous call, in percent of one processor.
  double GetCPUUsage();

  // Wake-ups per second since the previous call: of any kind, and of the
  // processor package out of its idle state.
  int GetIdleWakeupsPerSecond();
  int GetPackageIdleWakeupsPerSecond();

  // The energy the process used since the previous call, in the platform's
  // energy-impact units per second times 100.
  int GetEnergyImpact();

  // The number of open descriptors, or -1; and the process's limit on them.
  int GetOpenFdCount() const;
  int GetOpenFdSoftLimit() const;

  // Heap bytes in use, over all heap zones.
  size_t GetMallocUsage();

 private:
  ProcessMetrics(ProcessHandle process, PortProvider* port_provider);

  // The task port to query, or MACH_PORT_NULL.
  mach_port_t TaskForPid(ProcessHandle process) const;

  ProcessHandle process_;

  TimeTicks last_cpu_time_;
  TimeDelta last_cumulative_cpu_;

  TimeTicks last_idle_wakeups_time_;
  uint64_t last_absolute_idle_wakeups_ = 0;
  TimeTicks last_package_idle_wakeups_time_;
  uint64_t last_absolute_package_idle_wakeups_ = 0;

  double last_energy_impact_ = 0;
  // Mach absolute time of the last energy sample.
  uint64_t last_energy_impact_time_ = 0;

  PortProvider* port_provider_;
};

// The soft limit on open descriptors, capped at the largest int; 256 when it
// cannot be read.
size_t GetMaxFds();

// The number of descriptors the system lets a process have at most.
size_t GetHandleLimit();

// Raises the soft descriptor limit to `max_descriptors`, or to the hard limit
// when that is lower. Never lowers it.
void IncreaseFdLimitTo(unsigned int max_descriptors);

// The page size in bytes.
size_t GetPageSize();

// A time value in microseconds.
int64_t TimeValToMicroseconds(const struct timeval& tv);

// Memory of the machine in kilobytes.
struct SystemMemoryInfoKB {
  SystemMemoryInfoKB();
  SystemMemoryInfoKB(const SystemMemoryInfoKB& other);
  SystemMemoryInfoKB& operator=(const SystemMemoryInfoKB& other);

  int total = 0;
  int free = 0;  // not counting the speculative pages
  int speculative = 0;
  int file_backed = 0;
  int purgeable = 0;
  int available = 0;  // not filled on this platform
};

// Fills `meminfo`; false when the host cannot be queried.
bool GetSystemMemoryInfo(SystemMemoryInfoKB* meminfo);

// Kilobytes of memory in active use; 0 when the host cannot be queried.
// Computed in 32 bits: exact below 4 GiB.
size_t GetSystemCommitCharge();

// Machine-wide figures sampled together.
class SystemMetrics {
 public:
  SystemMetrics();

  static SystemMetrics Sample();

  // {"committed_memory": <kilobytes>}.
  std::unique_ptr<DictionaryValue> ToValue() const;

 private:
  uint64_t committed_memory_ = 0;
};

// What a region query found.
enum MachVMRegionResult {
  // The address lies beyond the last region.
  MachVMRegionResult_Finished = 0,
  MachVMRegionResult_Error = 1,
  MachVMRegionResult_Success = 2,
};

// The region of `task` at or above `*address`: its start in `*address`, its
// size, and its sharing (top) or access (basic) information.
MachVMRegionResult GetTopInfo(mach_port_t task,
                              mach_vm_address_t* address,
                              mach_vm_size_t* size,
                              vm_region_top_info_data_t* info);
MachVMRegionResult GetBasicInfo(mach_port_t task,
                                mach_vm_address_t* address,
                                mach_vm_size_t* size,
                                vm_region_basic_info_data_64_t* info);

namespace internal {

// Events per second, rounded half up, between the previous sample
// {`*last_time`, `*last_count`} and {`now`, `count`}; stores the new sample.
// 0 for the first sample (a last count of 0) and, without storing, when no
// time has passed.
int CalculateEventsPerSecond(uint64_t count,
                             uint64_t* last_count,
                             TimeTicks now,
                             TimeTicks* last_time);

// The energy impact per second, times 100 and truncated (saturated to an
// int), between the previous sample {`*last_time`, `*last_impact`} and
// {`now`, `impact`}, times in Mach absolute units; stores the new sample.
// 0 for the first sample (a last impact of 0) and, without storing, when
// less than a microsecond has passed.
int CalculateEnergyImpactPerSecond(double impact,
                                   double* last_impact,
                                   uint64_t now,
                                   uint64_t* last_time);

}  // namespace internal

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_METRICS_H_
