#include "base/metrics/bucket_ranges.h"

#include <array>

#include "base/check.h"

namespace base {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table = {};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(uint32_t seed, const void* bytes, size_t length) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  uint32_t value = seed;
  for (size_t i = 0; i < length; ++i)
    value = kCrcTable[(value ^ data[i]) & 0xFF] ^ (value >> 8);
  return value;
}

BucketRanges::BucketRanges(size_t num_ranges) : ranges_(num_ranges, 0) {}

BucketRanges::~BucketRanges() = default;

void BucketRanges::set_range(size_t i, Sample value) {
  CHECK_LT(i, ranges_.size());
  ranges_[i] = value;
}

uint32_t BucketRanges::CalculateChecksum() const {
  if (ranges_.empty())
    return 0;
  // Seeded with the count, so that sets that differ only in trailing zeros
  // still differ. Each boundary goes in least significant byte first, which
  // is its memory order here; spelling it out keeps stored checksums the
  // same on any byte order.
  uint32_t checksum = static_cast<uint32_t>(ranges_.size());
  for (Sample boundary : ranges_) {
    const uint32_t bits = static_cast<uint32_t>(boundary);
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits),
                                    static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits >> 16),
                                    static_cast<unsigned char>(bits >> 24)};
    checksum = Crc32(checksum, bytes, sizeof(bytes));
  }
  return checksum;
}

uint32_t BucketRanges::ResetChecksum() {
  checksum_ = CalculateChecksum();
  return checksum_;
}

bool BucketRanges::HasValidChecksum() const {
  return CalculateChecksum() == checksum_;
}

bool BucketRanges::Equals(const BucketRanges* other) const {
  if (checksum_ != other->checksum_)
    return false;
  if (ranges_.size() != other->ranges_.size())
    return false;
  return ranges_ == other->ranges_;
}

}  // namespace base
