/*
 * Checks the random functions by bounds that must hold on each draw and by outcomes whose chance
 * of failing is negligible, such as missing a value of a small range. Exact results are expected
 * where the answer is fixed, as in the mapping from bits to doubles. The last tests examine the
 * descriptor shared by all draws; the one that replaces it does so inside a death test, which
 * keeps the change in a child process.
 */
#include "base/rand_util.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// The cases cover a single value, both ends of int, and the full int range, whose 2^32 values can
// only be counted in a type wider than int.
TEST(RandUtilTest, RandIntStaysWithinItsBounds) {
  struct {
    int min;
    int max;
  } kCases[] = {
      {5, 5},
      {0, 1},
      {-3, 3},
      {INT_MIN, INT_MIN + 2},
      {INT_MAX - 2, INT_MAX},
      {INT_MIN, INT_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    for (int i = 0; i < 1000; ++i) {
      int value = RandInt(c.min, c.max);
      ASSERT_GE(value, c.min);
      ASSERT_LE(value, c.max);
    }
  }
}

TEST(RandUtilTest, RandIntReachesEveryValueOfASmallRange) {
  std::set<int> seen;
  // Missing a given value in 10000 draws has a chance of (6/7)^10000, so the early exit is the
  // normal way out.
  for (int i = 0; i < 10000 && seen.size() < 7; ++i)
    seen.insert(RandInt(-3, 3));
  EXPECT_EQ((std::set<int>{-3, -2, -1, 0, 1, 2, 3}), seen);
}

TEST(RandUtilTest, RandIntOverTheWholeRangeGivesBothSigns) {
  bool negative = false;
  bool positive = false;
  for (int i = 0; i < 1000 && !(negative && positive); ++i) {
    int value = RandInt(INT_MIN, INT_MAX);
    negative |= value < 0;
    positive |= value > 0;
  }
  EXPECT_TRUE(negative);
  EXPECT_TRUE(positive);
}

TEST(RandUtilTest, RandGeneratorStaysBelowItsRange) {
  // For 2^63 + 1 only one multiple fits in 64 bits, so nearly half of the raw draws are rejected
  // and the redraw loop gets exercised. For UINT64_MAX a single raw value is rejected.
  const uint64_t kRanges[] = {1,         2, 3, 1000, (uint64_t{1} << 63) + 1,
                              UINT64_MAX};
  for (uint64_t range : kRanges) {
    SCOPED_TRACE(range);
    for (int i = 0; i < 1000; ++i)
      ASSERT_LT(RandGenerator(range), range);
  }
}

TEST(RandUtilDeathTest, EmptyRangesAreFatal) {
  EXPECT_DEATH(RandGenerator(0), "range > 0u");
  EXPECT_DEATH(RandInt(3, 2), "min <= max");
}

TEST(RandUtilTest, UnitIntervalUsesTheLow53Bits) {
  EXPECT_EQ(0.0, BitsToOpenEndedUnitInterval(0));
  // Bit 53 lies just above the 53 bits that are kept, so it is masked away.
  EXPECT_EQ(0.0, BitsToOpenEndedUnitInterval(uint64_t{1} << 53));
  // 2^52 scaled by 2^-53 is one half.
  EXPECT_EQ(0.5, BitsToOpenEndedUnitInterval(uint64_t{1} << 52));
  // All ones keep 2^53 - 1, which scales to 1 - 2^-53; a double holds that exactly, so it does not
  // round up to 1.
  double top = BitsToOpenEndedUnitInterval(UINT64_MAX);
  EXPECT_LT(top, 1.0);
  EXPECT_EQ(1.0 - 1.0 / (uint64_t{1} << 53), top);

  for (int i = 0; i < 1000; ++i) {
    double value = RandDouble();
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
  }
}

TEST(RandUtilTest, RandBytesFillsTheWholeBuffer) {
  // Every part of a large buffer is written: a 256-byte block that kept its
  // fill pattern through two draws would be a 2^-4096 chance.
  std::vector<unsigned char> first(4096, 0xA5);
  std::vector<unsigned char> second(4096, 0xA5);
  RandBytes(first.data(), first.size());
  RandBytes(second.data(), second.size());
  EXPECT_NE(first, second);
  for (size_t offset = 0; offset < first.size(); offset += 256) {
    bool changed = false;
    for (size_t i = offset; i < offset + 256; ++i)
      changed |= first[i] != 0xA5 || second[i] != 0xA5;
    EXPECT_TRUE(changed) << "block at " << offset;
  }

  // With no bytes asked for, a null buffer is acceptable.
  RandBytes(nullptr, 0);
}

TEST(RandUtilTest, RandBytesAsStringHasTheAskedLength) {
  EXPECT_EQ("", RandBytesAsString(0));
  EXPECT_EQ(17u, RandBytesAsString(17).size());
  EXPECT_NE(RandBytesAsString(32), RandBytesAsString(32));
}

TEST(RandUtilTest, OneRandomDeviceDescriptorServesTheProcess) {
  const int fd = GetUrandomFD();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fd, GetUrandomFD());
  // Programs started with exec do not inherit the descriptor.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  struct stat opened, device;
  ASSERT_EQ(0, fstat(fd, &opened));
  ASSERT_EQ(0, stat("/dev/urandom", &device));
  EXPECT_TRUE(S_ISCHR(opened.st_mode));
  // st_rdev identifies the device behind a special file, so equal values mean the descriptor reads
  // that very device.
  EXPECT_EQ(device.st_rdev, opened.st_rdev);
  // Draws read it and leave it open.
  RandUint64();
  EXPECT_EQ(fd, GetUrandomFD());
  EXPECT_NE(-1, fcntl(fd, F_GETFD));
}

// The random device answering end of data: a draw must not return with
// part of its buffer unfilled.
void DrawFromAnExhaustedRandomDevice() {
  const int empty = open("/dev/null", O_RDONLY);
  // dup2 puts the empty source under the descriptor number that RandBytes already uses, so the
  // next draw reads no bytes.
  dup2(empty, GetUrandomFD());
  char buffer[16];
  RandBytes(buffer, sizeof(buffer));
}

TEST(RandUtilDeathTest, AShortReadOfTheRandomDeviceIsFatal) {
  EXPECT_DEATH(DrawFromAnExhaustedRandomDevice(), "Check failed: success");
}

}  // namespace
}  // namespace base
