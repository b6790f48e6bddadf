// BucketRanges: the boundaries that divide the non-negative 32-bit sample
// space into a histogram's buckets, with a checksum of them.
//
// Entry i is the inclusive lower bound of bucket i and the exclusive upper
// bound of bucket i - 1, so n boundaries make n - 1 buckets. A builder fills
// the boundaries, calls ResetChecksum once, and hands the object to the
// statistics recorder, which keeps one object per distinct set; from then on
// it is read-only and histograms share it through plain pointers:
//
//   auto ranges = std::make_unique<BucketRanges>(4);   // 0, 1, 2, max
//   ranges->set_range(1, 1);
//   ranges->set_range(2, 2);
//   ranges->set_range(3, std::numeric_limits<int32_t>::max());
//   ranges->ResetChecksum();
//
// The checksum lets readers notice boundaries that memory corruption has
// changed, and tells cheaply whether two sets may be the same.
#ifndef BASE_METRICS_BUCKET_RANGES_H_
#define BASE_METRICS_BUCKET_RANGES_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

namespace base {

class BucketRanges {
 public:
  using Sample = int32_t;
  using Ranges = std::vector<Sample>;

  // `num_ranges` boundaries, all 0; checksum and persistent reference 0.
  explicit BucketRanges(size_t num_ranges);
  BucketRanges(const BucketRanges&) = delete;
  BucketRanges& operator=(const BucketRanges&) = delete;
  ~BucketRanges();

  // Boundary `i`; `i` must be below size().
  void set_range(size_t i, Sample value);
  Sample range(size_t i) const { return ranges_[i]; }
  const Ranges& ranges() const { return ranges_; }

  size_t size() const { return ranges_.size(); }
  // One less than the boundaries; only meaningful with at least one.
  size_t bucket_count() const { return ranges_.size() - 1; }

  // The checksum stored by the last ResetChecksum (0 when never called).
  uint32_t checksum() const { return checksum_; }

  // The checksum of the boundaries as they are now, not stored.
  uint32_t CalculateChecksum() const;
  // Computes the checksum, stores it and returns it.
  uint32_t ResetChecksum();
  // Whether the boundaries still match the stored checksum.
  bool HasValidChecksum() const;

  // Same stored checksum, same size, same boundaries. The checksums are
  // compared first: a set that was never checksummed equals no finished set.
  bool Equals(const BucketRanges* other) const;

  // Offset of the copy of these boundaries in a persistent memory segment,
  // 0 when there is none. The only field written after publication.
  uint32_t persistent_reference() const {
    return persistent_reference_.load(std::memory_order_relaxed);
  }
  void set_persistent_reference(uint32_t reference) const {
    persistent_reference_.store(reference, std::memory_order_relaxed);
  }

 private:
  Ranges ranges_;
  uint32_t checksum_ = 0;
  // Set through const pointers: the registered object is otherwise
  // immutable, and every histogram holds it as const.
  mutable std::atomic<uint32_t> persistent_reference_{0};
};

// The table-driven CRC-32 register update (reflected polynomial 0xEDB88320)
// of `length` bytes, without the usual initial and final inversions; a
// length of 0 gives `seed` back.
uint32_t Crc32(uint32_t seed, const void* bytes, size_t length);

}  // namespace base

#endif  // BASE_METRICS_BUCKET_RANGES_H_
