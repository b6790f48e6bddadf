// Power sampling of the calling task, from getrusage.

#include <libpmenergy.h>
#include <libpmsample.h>

#include <string.h>
#include <sys/resource.h>

#include <mach/mach.h>

#include "compat/internal/ipc.h"

extern "C" kern_return_t pm_sample_task(mach_port_t task,
                                        pm_task_energy_data_t* pm_energy,
                                        uint64_t mach_time,
                                        uint32_t flags) {
  // getrusage below can report only on the calling process, so other tasks are refused.
  if (!compat::internal::IsSelf(task) || !pm_energy)
    return KERN_INVALID_ARGUMENT;
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return KERN_FAILURE;
  auto ns = [](const struct timeval& t) {
    // The cast comes first so that the multiplication is done in 64 bits. 2 s and 500000 us give
    // 2500000000 ns.
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<uint64_t>(t.tv_usec) * 1000u;
  };
  // Fields not set below read as zero.
  memset(pm_energy, 0, sizeof(*pm_energy));
  pm_energy->cpu_time_ns = ns(usage.ru_utime) + ns(usage.ru_stime);
  pm_energy->wakeups = static_cast<uint64_t>(usage.ru_nvcsw);
  return KERN_SUCCESS;
}

// The score is CPU time in seconds, so 2500000000 ns gives 2.5; null gives 0.
extern "C" double pm_energy_impact(pm_task_energy_data_t* pm_energy) {
  return pm_energy ? static_cast<double>(pm_energy->cpu_time_ns) / 1e9 : 0.0;
}
