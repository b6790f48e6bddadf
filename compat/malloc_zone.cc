// Heap statistics from the C library's allocator.

#include <malloc/malloc.h>

#include <malloc.h>
#include <string.h>

extern "C" void malloc_zone_statistics(malloc_zone_t* zone,
                                       malloc_statistics_t* stats) {
  memset(stats, 0, sizeof(*stats));
  struct mallinfo2 info = mallinfo2();
  // Blocks served from the heap's arenas plus those mapped on their own.
  stats->size_in_use = info.uordblks + info.hblkhd;
  stats->max_size_in_use = info.usmblks;
  stats->size_allocated = info.arena + info.hblkhd;
}
