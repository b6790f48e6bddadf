// Power-management sampling of a task: the raw figures its energy impact is
// computed from (libpmenergy.h). Only the calling task's own port can be
// sampled.
#ifndef COMPAT_LIBPMSAMPLE_H_
#define COMPAT_LIBPMSAMPLE_H_

#include <stdint.h>

#include <mach/mach_types.h>

typedef struct pm_task_energy_data {
  uint64_t cpu_time_ns;  // user and system time of all the task's threads
  uint64_t wakeups;      // times a blocked thread was woken
  uint64_t reserved[6];
} pm_task_energy_data_t;

#ifdef __cplusplus
extern "C" {
#endif

// Fills `pm_energy` with the task's figures as of `mach_time`. `flags`
// selects the kinds of figures; the kernel here supplies the same figures
// for every selection. KERN_SUCCESS, or an error with `pm_energy` untouched.
kern_return_t pm_sample_task(mach_port_t task,
                             pm_task_energy_data_t* pm_energy,
                             uint64_t mach_time,
                             uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_LIBPMSAMPLE_H_
