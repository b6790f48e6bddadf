/*
 * Pins down the values that stored boundaries and metric names rely on: the checksums of two
 * layouts, the CRC step beneath them, and the hash of a name. The other tests follow a boundary
 * set through changes and comparisons, where the stored checksum moves only when ResetChecksum is
 * called.
 */
#include "base/metrics/bucket_ranges.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/metrics_hashes.h"

namespace base {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Copies the bounds in order and leaves the stored checksum at 0, so each test chooses when to
// call ResetChecksum.
std::unique_ptr<BucketRanges> MakeRanges(const std::vector<int32_t>& bounds) {
  auto ranges = std::make_unique<BucketRanges>(bounds.size());
  for (size_t i = 0; i < bounds.size(); ++i)
    ranges->set_range(i, bounds[i]);
  return ranges;
}

TEST(BucketRangesTest, ChecksumsOfKnownLayouts) {
  const struct {
    std::vector<int32_t> bounds;
    uint32_t checksum;
  } kCases[] = {
      // Every boolean histogram.
      {{0, 1, 2, kMax}, 0x3EB2A456u},
      // Exponential, minimum 1, maximum 100, 10 buckets.
      {{0, 1, 2, 3, 5, 9, 16, 29, 54, 100, kMax}, 0xA4D4A110u},
  };
  for (const auto& c : kCases) {
    // The size tells the cases apart in a failure message: 4 or 11 boundaries.
    SCOPED_TRACE(c.bounds.size());
    auto ranges = MakeRanges(c.bounds);
    EXPECT_EQ(0u, ranges->checksum());
    EXPECT_EQ(c.checksum, ranges->CalculateChecksum());
    EXPECT_EQ(0u, ranges->checksum()) << "calculating stores nothing";
    EXPECT_EQ(c.checksum, ranges->ResetChecksum());
    EXPECT_EQ(c.checksum, ranges->checksum());
    EXPECT_TRUE(ranges->HasValidChecksum());
  }
}

TEST(BucketRangesTest, Crc32IsTheStandardRegisterWithoutInversions) {
  // The standard CRC-32 of "123456789" is 0xCBF43926 with the inversions.
  const char kText[] = "123456789";
  // The test supplies both inversions itself: all ones as the seed and the final XOR. Length 9
  // leaves out the terminating null.
  EXPECT_EQ(0xCBF43926u, Crc32(0xFFFFFFFFu, kText, 9) ^ 0xFFFFFFFFu);
  EXPECT_EQ(0x1234u, Crc32(0x1234u, kText, 0));
}

TEST(BucketRangesTest, ChangedBoundaryInvalidatesChecksumUntilReset) {
  BucketRanges empty(0);
  // With no boundaries the calculation returns 0 early, which matches the initial stored checksum,
  // so a new empty set counts as valid.
  EXPECT_EQ(0u, empty.CalculateChecksum());
  EXPECT_TRUE(empty.HasValidChecksum());

  auto ranges = MakeRanges({0, 1, 2, kMax});
  ranges->ResetChecksum();
  // The stored checksum still describes 0, 1, 2, max, while a recalculation now sees 0, 1, 3, max.
  ranges->set_range(2, 3);
  EXPECT_FALSE(ranges->HasValidChecksum());
  ranges->ResetChecksum();
  EXPECT_TRUE(ranges->HasValidChecksum());
}

TEST(BucketRangesTest, EqualsNeedsTheSameStoredChecksum) {
  auto a = MakeRanges({0, 1, 2, kMax});
  auto b = MakeRanges({0, 1, 2, kMax});
  a->ResetChecksum();
  // The boundaries are identical, but 0x3EB2A456 is compared with 0 first and ends the comparison.
  EXPECT_FALSE(a->Equals(b.get())) << "b was never checksummed";
  b->ResetChecksum();
  EXPECT_TRUE(a->Equals(b.get()));

  auto longer = MakeRanges({0, 1, 2, 3, kMax});
  longer->ResetChecksum();
  EXPECT_FALSE(a->Equals(longer.get()));
}

TEST(BucketRangesTest, PersistentReferenceStartsAtZero) {
  BucketRanges ranges(3);
  EXPECT_EQ(0u, ranges.persistent_reference());
  ranges.set_persistent_reference(0x40);
  EXPECT_EQ(0x40u, ranges.persistent_reference());
  EXPECT_EQ(3u, ranges.size());
  EXPECT_EQ(2u, ranges.bucket_count());
}

TEST(MetricsHashesTest, FirstEightDigestBytesBigEndian) {
  // The digest of "abc" starts with the bytes 90 01 50 98; the first becomes the top byte of the
  // number.
  EXPECT_EQ(0x900150983CD24FB0ull, HashMetricName("abc"));
  // MD5 of the empty text begins d41d8cd98f00b204.
  EXPECT_EQ(0xD41D8CD98F00B204ull, HashMetricName(""));
  EXPECT_EQ(0xD41D8CD98F00B204ull, HashMetricName(StringPiece()));
}

}  // namespace
}  // namespace base
