#include "base/allocator/partition_allocator/address_space_randomization.h"

#include "base/rand_util.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

namespace {

constexpr uintptr_t kRandomAddressMask = 0x3ffffff000ULL;
constexpr uintptr_t kRandomAddressOffset = 0x1000000000ULL;

// A small fast generator: one draw per mapping attempt is cheap, and its
// seed comes from the random source, so the sequence is not predictable.
struct RandomContext {
  Lock lock;
  bool initialized GUARDED_BY(lock) = false;
  uint32_t a GUARDED_BY(lock) = 0;
  uint32_t b GUARDED_BY(lock) = 0;
  uint32_t c GUARDED_BY(lock) = 0;
  uint32_t d GUARDED_BY(lock) = 0;
};

// Created on first use and never destroyed: mappings may be made until the
// process ends.
RandomContext& GetRandomContext() {
  static RandomContext* context = new RandomContext();
  return *context;
}

uint32_t RotateLeft(uint32_t x, int k) {
  return (x << k) | (x >> (32 - k));
}

}  // namespace

namespace internal {

uint32_t RandomValue() {
  RandomContext& x = GetRandomContext();
  AutoLock auto_lock(x.lock);
  if (!x.initialized) [[unlikely]] {
    x.initialized = true;
    uint64_t seed = RandUint64();
    x.a = static_cast<uint32_t>(seed);
    x.b = static_cast<uint32_t>(seed >> 32);
    seed = RandUint64();
    x.c = static_cast<uint32_t>(seed);
    x.d = static_cast<uint32_t>(seed >> 32);
  }
  uint32_t e = x.a - RotateLeft(x.b, 27);
  x.a = x.b ^ RotateLeft(x.c, 17);
  x.b = x.c + x.d;
  x.c = x.d + e;
  x.d = e + x.a;
  return x.d;
}

}  // namespace internal

void SetMmapSeedForTesting(uint64_t seed) {
  RandomContext& x = GetRandomContext();
  AutoLock auto_lock(x.lock);
  x.a = x.b = static_cast<uint32_t>(seed);
  x.c = x.d = static_cast<uint32_t>(seed >> 32);
  x.initialized = true;
}

void* GetRandomPageBase() {
  uintptr_t random = static_cast<uintptr_t>(internal::RandomValue()) << 32;
  random |= internal::RandomValue();
  random &= kRandomAddressMask;
  random += kRandomAddressOffset;
  return reinterpret_cast<void*>(random);
}

}  // namespace base
