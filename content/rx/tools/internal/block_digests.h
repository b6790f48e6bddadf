// The SHA-256 digests of many blocks of one size: the leaves and parents of
// the tree hash. The blocks are independent of each other, so where the
// processor has SHA instructions several are hashed in step, each block's
// rounds filling the latency of the others'; elsewhere each block goes
// through BoringSSL's SHA-256. The digests are the same either way.
//
//   uint8_t digests[4 * rx::internal::kDigestSize];
//   rx::internal::DigestBlocks(data, 4096, 4, digests);  // data: 16 KiB
#ifndef CONTENT_RX_TOOLS_INTERNAL_BLOCK_DIGESTS_H_
#define CONTENT_RX_TOOLS_INTERNAL_BLOCK_DIGESTS_H_

#include <stddef.h>
#include <stdint.h>

namespace rx {
namespace internal {

inline constexpr size_t kDigestSize = 32;

// Writes the SHA-256 digest of each of the `count` consecutive blocks of
// `block_size` bytes at `data` to `digests`, 32 bytes each, in block order.
void DigestBlocks(const uint8_t* data,
                  size_t block_size,
                  size_t count,
                  uint8_t* digests);

// Whether DigestBlocks hashes several blocks in step on this processor.
bool BlocksDigestedInStep();

}  // namespace internal
}  // namespace rx

#endif  // CONTENT_RX_TOOLS_INTERNAL_BLOCK_DIGESTS_H_
