#include "content/rx/tools/internal/block_digests.h"

#include <string.h>

#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace rx {
namespace internal {
namespace {

TEST(BlockDigestsTest, EachDigestIsTheBlocksSha256) {
  // Around the 64-byte chunk and the 55/56 bytes where the padding takes a
  // second chunk, and lane counts on both sides of a whole number of steps.
  const size_t kBlockSizes[] = {0,   1,   55,  56,   63,   64,   65,
                                119, 120, 128, 4095, 4096, 4097, 8192};
  const size_t kCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 13};
  SCOPED_TRACE(BlocksDigestedInStep() ? "in step" : "one by one");
  for (size_t block_size : kBlockSizes) {
    for (size_t count : kCounts) {
      SCOPED_TRACE(testing::Message() << block_size << " x " << count);
      std::vector<uint8_t> data(block_size * count + 1);
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + i / 61 + block_size);
      // A guard past the last digest shows a write beyond it.
      std::vector<uint8_t> digests(count * kDigestSize + 1, 0xA5);
      DigestBlocks(data.data(), block_size, count, digests.data());
      for (size_t i = 0; i < count; ++i) {
        uint8_t expected[SHA256_DIGEST_LENGTH];
        SHA256(data.data() + i * block_size, block_size, expected);
        EXPECT_EQ(0, memcmp(expected, &digests[i * kDigestSize], kDigestSize))
            << "block " << i;
      }
      EXPECT_EQ(0xA5, digests.back());
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace rx
