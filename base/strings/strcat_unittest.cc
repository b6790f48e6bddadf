/*
 * Checks the joined text for 8-bit and 16-bit pieces, and uses capacity() to judge how the storage
 * behind it was allocated.
 */
#include "base/strings/strcat.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StrCatTest, ConcatenatesEveryKindOfPiece) {
  EXPECT_EQ("", StrCat(span<const StringPiece>()));
  EXPECT_EQ("abc", StrCat({"a", "bc", StringPiece()}));
  const std::string owned = "xy";
  EXPECT_EQ("xy-xy", StrCat({owned, "-", owned}));
  // The explicit lengths carry the zero byte through; a plain C string would end at it.
  EXPECT_EQ(std::string("a\0b", 3), StrCat({StringPiece("a\0b", 3)}));
  EXPECT_EQ(u"h\u00E9!", StrCat({u"h", u"\u00E9", u"!"}));

  std::vector<std::string> strings = {"1", "22", "333"};
  EXPECT_EQ("122333", StrCat(strings));
  std::vector<string16> strings16 = {u"p", u"q"};
  EXPECT_EQ(u"pq", StrCat(strings16));
}

TEST(StrCatTest, ResultIsAllocatedOnce) {
  // Pieces of 100 characters make a result of 100 + 100 + 4 = 204, too long for a small-string
  // buffer, so its capacity reflects a heap reservation.
  const std::string long_piece(100, 'l');
  std::string result = StrCat({long_piece, long_piece, "tail"});
  EXPECT_EQ(204u, result.size());
  // One reservation for the whole text: no slack from growing piecewise.
  EXPECT_LT(result.capacity(), 2 * 204u);
}

TEST(StrAppendTest, AppendsAndGrowsGeometrically) {
  std::string dest = "start";
  StrAppend(&dest, span<const StringPiece>());
  EXPECT_EQ("start", dest);
  StrAppend(&dest, {"-", "end"});
  EXPECT_EQ("start-end", dest);

  // Appending one byte at a time reallocates only a logarithmic number of
  // times.
  std::string grown;
  size_t reallocations = 0;
  for (int i = 0; i < 10000; ++i) {
    const size_t capacity = grown.capacity();
    StrAppend(&grown, {"x"});
    if (grown.capacity() != capacity)
      ++reallocations;
  }
  EXPECT_EQ(10000u, grown.size());
  // Doubling from a capacity of 1 passes 10000 at 16384 after 14 steps, so 20 leaves room, while
  // growth by a small fixed step would fail.
  EXPECT_LT(reallocations, 20u);

  string16 dest16 = u"a";
  StrAppend(&dest16, {u"b", u"c"});
  std::vector<string16> more = {u"d"};
  StrAppend(&dest16, more);
  EXPECT_EQ(u"abcd", dest16);
  std::vector<std::string> owned = {"1", "2"};
  StrAppend(&dest, owned);
  EXPECT_EQ("start-end12", dest);
}

}  // namespace
}  // namespace base
