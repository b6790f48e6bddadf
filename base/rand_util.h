// Random values from the kernel's cryptographically strong generator.
//
// Every function here draws fresh bytes from the kernel's random device,
// through one descriptor the process opens on first use and keeps; they may
// be called from any thread and are safe to use for secrets and identifiers
// that must not be guessed:
//
//   uint64_t id = base::RandUint64();
//   int die = base::RandInt(1, 6);
#ifndef BASE_RAND_UTIL_H_
#define BASE_RAND_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace base {

// Fills `output` with `output_length` random bytes. Never fails: a process
// whose random source is unavailable, or delivers fewer bytes, ends.
void RandBytes(void* output, size_t output_length);

// The process-wide descriptor of "/dev/urandom", opened on first use and
// never closed. For code that hands the random device to something else; it
// is not to be closed or replaced.
int GetUrandomFD();

// `length` random bytes as a string.
std::string RandBytesAsString(size_t length);

// A uniformly distributed 64-bit value.
uint64_t RandUint64();

// A uniformly distributed value in [0, range); range must be positive.
uint64_t RandGenerator(uint64_t range);

// A uniformly distributed value in [min, max], both included; min must not
// exceed max.
int RandInt(int min, int max);

// A uniformly distributed double in [0, 1).
double RandDouble();

// Maps the low 53 bits of `bits` onto [0, 1).
double BitsToOpenEndedUnitInterval(uint64_t bits);

}  // namespace base

#endif  // BASE_RAND_UTIL_H_
