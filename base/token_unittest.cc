#include "base/token.h"

#include <gtest/gtest.h>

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
  EXPECT_NE(a, b);
  EXPECT_EQ(a, Token(a.high(), a.low()));
}

}  // namespace
}  // namespace base
