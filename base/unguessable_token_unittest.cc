/*
 * Checks how tokens print and compare, that they survive serialisation, and that zero halves give
 * the null token.
 */
#include "base/unguessable_token.h"

#include <sstream>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UnguessableTokenTest, StreamsTheHalvesInParentheses) {
  std::ostringstream stream;
  // The 1 fills the first 16 hex digits and 171, which is 0xAB, the last 16, both padded with
  // zeros. With the parentheses that makes 34 characters.
  stream << UnguessableToken::Deserialize(1, 171);
  EXPECT_EQ("(000000000000000100000000000000AB)", stream.str());
  EXPECT_EQ(34u, stream.str().size());
}

TEST(UnguessableTokenTest, CreatedTokensAreDistinctAndNeverNull) {
  UnguessableToken a = UnguessableToken::Create();
  UnguessableToken b = UnguessableToken::Create();
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.is_empty());
  EXPECT_TRUE(a);
  EXPECT_NE(UnguessableToken::Null(), a);
}

TEST(UnguessableTokenTest, SerializationRoundTrips) {
  UnguessableToken token = UnguessableToken::Create();
  UnguessableToken copy = UnguessableToken::Deserialize(
      token.GetHighForSerialization(), token.GetLowForSerialization());
  EXPECT_EQ(token, copy);
}

TEST(UnguessableTokenTest, ZeroHalvesGiveTheNullToken) {
  UnguessableToken token = UnguessableToken::Deserialize(0, 0);
  EXPECT_EQ(UnguessableToken::Null(), token);
  EXPECT_EQ(UnguessableToken(), token);
  EXPECT_TRUE(token.is_empty());
  EXPECT_FALSE(token);
  // Null returns a reference to one shared object, so both calls give the same address.
  EXPECT_EQ(&UnguessableToken::Null(), &UnguessableToken::Null());
}

}  // namespace
}  // namespace base
