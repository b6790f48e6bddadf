/*
 * Checks the token's text form, its random creation and equality, and its pickle layout, including
 * reads that run out of data.
 */
#include "base/token.h"

#include <string.h>

#include <gtest/gtest.h>

#include "base/pickle.h"

namespace base {
namespace {

TEST(TokenTest, TextIsHighThenLowInUpperCaseHex) {
  struct {
    Token token;
    const char* expected;
  } kCases[] = {
      {Token(1, 0xAB), "000000000000000100000000000000AB"},
      {Token(), "00000000000000000000000000000000"},
      {Token(0xFEDCBA9876543210, ~uint64_t{0}),
       "FEDCBA9876543210FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, c.token.ToString());
}

TEST(TokenTest, RandomTokensDiffer) {
  Token a = Token::CreateRandom();
  Token b = Token::CreateRandom();
  // Two equal 128-bit random values are too unlikely to make this flaky.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, Token(a.high(), a.low()));
}

TEST(TokenTest, PickleRoundTripAndShortPickle) {
  const Token token(0x0123456789ABCDEF, 0xFEDCBA9876543210);
  Pickle pickle;
  WriteTokenToPickle(&pickle, token);
  // Two 8-byte fields, high first.
  ASSERT_EQ(16u, pickle.payload_size());
  uint64_t high;
  memcpy(&high, pickle.payload(), sizeof(high));
  EXPECT_EQ(token.high(), high);

  PickleIterator iter(pickle);
  EXPECT_EQ(token, ReadTokenFromPickle(&iter));
  // The first read consumed all 16 bytes, so the same iterator has nothing left.
  EXPECT_EQ(std::nullopt, ReadTokenFromPickle(&iter));

  // With 8 bytes the high half reads well and the low half fails, which must yield no token.
  Pickle one_half;
  one_half.WriteUInt64(1);
  PickleIterator short_iter(one_half);
  EXPECT_EQ(std::nullopt, ReadTokenFromPickle(&short_iter));
}

}  // namespace
}  // namespace base
