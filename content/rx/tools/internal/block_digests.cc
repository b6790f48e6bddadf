#include "content/rx/tools/internal/block_digests.h"

#include <string.h>

#include <openssl/sha.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define RX_SHA_IN_STEP 1
#else
#define RX_SHA_IN_STEP 0
#endif

namespace rx {
namespace internal {

namespace {

void DigestBlocksOneByOne(const uint8_t* data,
                          size_t block_size,
                          size_t count,
                          uint8_t* digests) {
  for (size_t i = 0; i < count; ++i)
    SHA256(data + i * block_size, block_size, digests + i * kDigestSize);
}

#if RX_SHA_IN_STEP

#define RX_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

bool ProcessorHasShaInstructions() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  const bool ssse3 = ecx & (1u << 9);
  const bool sse41 = ecx & (1u << 19);
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
    return false;
  const bool sha = ebx & (1u << 29);
  return ssse3 && sse41 && sha;
}

// Four lanes keep the SHA unit busiest: fewer leave it waiting on each
// round's result, more spill the message schedule out of the registers.
constexpr int kMaxLanes = 4;

constexpr size_t kChunkSize = 64;

alignas(16) constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// One hash's state as the SHA instructions hold it: the words a, b, e, f
// in one register and c, d, g, h in the other, the first named word in the
// highest lane.
struct State {
  __m128i abef;
  __m128i cdgh;
};

RX_SHA_TARGET inline State InitialState() {
  const uint32_t* h = kInitialState;
  return {_mm_set_epi32(h[0], h[1], h[4], h[5]),
          _mm_set_epi32(h[2], h[3], h[6], h[7])};
}

RX_SHA_TARGET inline void StoreDigest(const State& state, uint8_t* digest) {
  uint32_t abef[4];
  uint32_t cdgh[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(abef), state.abef);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cdgh), state.cdgh);
  const uint32_t words[8] = {abef[3], abef[2], cdgh[3], cdgh[2],
                             abef[1], abef[0], cdgh[1], cdgh[0]};
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<uint8_t>(words[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(words[i]);
  }
}

// Runs the 64 rounds over one 64-byte chunk of each lane. The lanes' steps
// alternate instruction by instruction, so each waits on its own previous
// round while the others' rounds run.
template <int kLanes>
RX_SHA_TARGET inline void Compress(State* states,
                                   const uint8_t* const* chunks) {
  // Big-endian words: the bytes of each 32-bit lane reversed.
  const __m128i byte_swap =
      _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The message schedule, four words to a register: at round group g the
  // registers hold the words of groups g to g + 3, group g in slot g % 4.
  __m128i schedule[kLanes][4];
  __m128i abef[kLanes];
  __m128i cdgh[kLanes];
#pragma GCC unroll 4
  for (int n = 0; n < kLanes; ++n) {
    abef[n] = states[n].abef;
    cdgh[n] = states[n].cdgh;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      schedule[n][i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunks[n] + 16 * i)),
          byte_swap);
    }
  }
#pragma GCC unroll 16
  for (int g = 0; g < 16; ++g) {
    const __m128i k = _mm_load_si128(
        reinterpret_cast<const __m128i*>(&kRoundConstants[4 * g]));
#pragma GCC unroll 4
    for (int n = 0; n < kLanes; ++n) {
      __m128i words = _mm_add_epi32(schedule[n][g % 4], k);
      cdgh[n] = _mm_sha256rnds2_epu32(cdgh[n], abef[n], words);
      words = _mm_shuffle_epi32(words, 0x0E);
      abef[n] = _mm_sha256rnds2_epu32(abef[n], cdgh[n], words);
      if (g < 12) {
        // Group g + 4 from groups g to g + 3; it takes group g's slot.
        __m128i next =
            _mm_sha256msg1_epu32(schedule[n][g % 4], schedule[n][(g + 1) % 4]);
        next =
            _mm_add_epi32(next, _mm_alignr_epi8(schedule[n][(g + 3) % 4],
                                                schedule[n][(g + 2) % 4], 4));
        schedule[n][g % 4] =
            _mm_sha256msg2_epu32(next, schedule[n][(g + 3) % 4]);
      }
    }
  }
#pragma GCC unroll 4
  for (int n = 0; n < kLanes; ++n) {
    states[n].abef = _mm_add_epi32(states[n].abef, abef[n]);
    states[n].cdgh = _mm_add_epi32(states[n].cdgh, cdgh[n]);
  }
}

// Digests `kLanes` consecutive blocks of `block_size` bytes in step.
template <int kLanes>
RX_SHA_TARGET void DigestLanes(const uint8_t* data,
                               size_t block_size,
                               uint8_t* digests) {
  State states[kLanes];
  const uint8_t* chunks[kLanes];
  for (int n = 0; n < kLanes; ++n)
    states[n] = InitialState();

  const size_t whole_chunks = block_size / kChunkSize;
  for (size_t c = 0; c < whole_chunks; ++c) {
    for (int n = 0; n < kLanes; ++n)
      chunks[n] = data + n * block_size + c * kChunkSize;
    Compress<kLanes>(states, chunks);
  }

  // The rest of each block, the end marker and the length in bits take
  // one more chunk, or two when fewer than 9 bytes are left after the rest.
  const size_t rest = block_size % kChunkSize;
  const size_t tail_chunks = rest + 9 <= kChunkSize ? 1 : 2;
  const uint64_t bits = static_cast<uint64_t>(block_size) * 8;
  alignas(16) uint8_t tails[kLanes][2 * kChunkSize];
  for (int n = 0; n < kLanes; ++n) {
    uint8_t* tail = tails[n];
    if (rest > 0)
      memcpy(tail, data + n * block_size + whole_chunks * kChunkSize, rest);
    tail[rest] = 0x80;
    const size_t end = tail_chunks * kChunkSize;
    memset(tail + rest + 1, 0, end - 8 - (rest + 1));
    for (int i = 0; i < 8; ++i)
      tail[end - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  for (size_t c = 0; c < tail_chunks; ++c) {
    for (int n = 0; n < kLanes; ++n)
      chunks[n] = tails[n] + c * kChunkSize;
    Compress<kLanes>(states, chunks);
  }

  for (int n = 0; n < kLanes; ++n)
    StoreDigest(states[n], digests + n * kDigestSize);
}

void DigestBlocksInStep(const uint8_t* data,
                        size_t block_size,
                        size_t count,
                        uint8_t* digests) {
  for (; count >= kMaxLanes; count -= kMaxLanes) {
    DigestLanes<kMaxLanes>(data, block_size, digests);
    data += kMaxLanes * block_size;
    digests += kMaxLanes * kDigestSize;
  }
  switch (count) {
    case 3:
      DigestLanes<3>(data, block_size, digests);
      break;
    case 2:
      DigestLanes<2>(data, block_size, digests);
      break;
    case 1:
      DigestLanes<1>(data, block_size, digests);
      break;
  }
}

#endif  // RX_SHA_IN_STEP

}  // namespace

bool BlocksDigestedInStep() {
#if RX_SHA_IN_STEP
  static const bool in_step = ProcessorHasShaInstructions();
  return in_step;
#else
  return false;
#endif
}

void DigestBlocks(const uint8_t* data,
                  size_t block_size,
                  size_t count,
                  uint8_t* digests) {
#if RX_SHA_IN_STEP
  if (BlocksDigestedInStep()) {
    DigestBlocksInStep(data, block_size, count, digests);
    return;
  }
#endif
  DigestBlocksOneByOne(data, block_size, count, digests);
}

}  // namespace internal
}  // namespace rx
