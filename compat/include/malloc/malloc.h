// Heap statistics, summed over the process's whole heap.
#ifndef COMPAT_MALLOC_MALLOC_H_
#define COMPAT_MALLOC_MALLOC_H_

#include <stddef.h>

typedef struct _malloc_zone_t malloc_zone_t;

typedef struct malloc_statistics_t {
  unsigned blocks_in_use;  // not counted here: 0
  size_t size_in_use;      // bytes handed out and not yet freed
  size_t max_size_in_use;  // the most ever in use
  size_t size_allocated;   // bytes the heap holds from the system
} malloc_statistics_t;

#ifdef __cplusplus
extern "C" {
#endif

// With a null zone, the statistics of all zones together: the heap here is
// a single one.
void malloc_zone_statistics(malloc_zone_t* zone, malloc_statistics_t* stats);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MALLOC_MALLOC_H_
