#include "base/rand_util.h"

#include <limits>

#include "base/check.h"

namespace base {

namespace {

// The largest multiple of `range` that fits in 64 bits, minus one: values at
// most this limit fall evenly on every residue, so taking them modulo
// `range` is unbiased.
uint64_t RejectionLimit(uint64_t range) {
  return std::numeric_limits<uint64_t>::max() / range * range - 1;
}

uint64_t UnbiasedValue(uint64_t range) {
  const uint64_t limit = RejectionLimit(range);
  uint64_t value;
  do {
    value = RandUint64();
  } while (value > limit);
  return value % range;
}

}  // namespace

std::string RandBytesAsString(size_t length) {
  std::string result(length, '\0');
  RandBytes(result.data(), length);
  return result;
}

uint64_t RandUint64() {
  uint64_t number;
  RandBytes(&number, sizeof(number));
  return number;
}

uint64_t RandGenerator(uint64_t range) {
  // A zero range has no values to draw, and would divide by zero.
  CHECK_GT(range, 0u);
  return UnbiasedValue(range);
}

int RandInt(int min, int max) {
  // An empty interval has no value to return; left unchecked it would divide
  // by zero or return values outside it.
  CHECK_LE(min, max);
  uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(max) - min + 1);
  return static_cast<int>(min + static_cast<int64_t>(UnbiasedValue(range)));
}

double RandDouble() {
  return BitsToOpenEndedUnitInterval(RandUint64());
}

double BitsToOpenEndedUnitInterval(uint64_t bits) {
  // A double has 53 bits of precision: scaling 53 random bits by 2^-53 gives
  // every representable step of [0, 1) with equal probability, and never 1.
  constexpr int kBits = std::numeric_limits<double>::digits;
  uint64_t random_bits = bits & ((uint64_t{1} << kBits) - 1);
  return static_cast<double>(random_bits) * (1.0 / (uint64_t{1} << kBits));
}

}  // namespace base
