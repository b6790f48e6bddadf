// HashMetricName: the 64-bit identifier of a histogram name, under which its
// samples, its persistent records and its callbacks are known.
//
//   uint64_t id = base::HashMetricName("Memory.Peak");
//
// It is the first eight bytes of the name's MD5 digest read big-endian, so
// another process, or a server, computes the same value from the name alone.
#ifndef BASE_METRICS_METRICS_HASHES_H_
#define BASE_METRICS_METRICS_HASHES_H_

#include <stdint.h>

#include "base/strings/string_piece.h"

namespace base {

// The hash of the name's bytes, without a terminating NUL; a null or empty
// name hashes as the empty text.
uint64_t HashMetricName(StringPiece name);

}  // namespace base

#endif  // BASE_METRICS_METRICS_HASHES_H_
