// The energy impact of a sampled task (libpmsample.h).
#ifndef COMPAT_LIBPMENERGY_H_
#define COMPAT_LIBPMENERGY_H_

#include <libpmsample.h>

#ifdef __cplusplus
extern "C" {
#endif

// A cumulative figure that grows with the energy the task has used: here
// the seconds of processor time it has consumed, the kernel keeping no
// energy estimate of its own. Its growth per second of wall time, times 100,
// is the task's energy impact as a percentage of one busy processor.
double pm_energy_impact(pm_task_energy_data_t* pm_energy);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_LIBPMENERGY_H_
