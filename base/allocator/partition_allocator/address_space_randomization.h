// Random placement of page mappings: every allocation without an address
// hint starts from a random page base, so that an attacker cannot predict
// where memory lands.
#ifndef BASE_ALLOCATOR_PARTITION_ALLOCATOR_ADDRESS_SPACE_RANDOMIZATION_H_
#define BASE_ALLOCATOR_PARTITION_ALLOCATOR_ADDRESS_SPACE_RANDOMIZATION_H_

#include <stdint.h>

namespace base {

// A random page-aligned address from 64 GiB up to 320 GiB - 4 KiB: a window
// the system does not otherwise use, wide enough to leave 2^26 choices.
void* GetRandomPageBase();

// Replaces the generator's state with one derived from `seed`, making the
// following page bases repeatable.
void SetMmapSeedForTesting(uint64_t seed);

namespace internal {

// The next value of the process-wide generator, seeded from the random
// source on first use.
uint32_t RandomValue();

}  // namespace internal

}  // namespace base

#endif  // BASE_ALLOCATOR_PARTITION_ALLOCATOR_ADDRESS_SPACE_RANDOMIZATION_H_
