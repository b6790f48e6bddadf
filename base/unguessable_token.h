// UnguessableToken: a 128-bit identifier that another process cannot
// predict, drawn from the cryptographically strong random source.
//
// The all-zero value is the null token: a default-constructed token is null,
// Create never returns it, and a received token that deserialises to it
// must be treated as invalid:
//
//   base::UnguessableToken id = base::UnguessableToken::Create();
//   auto copy = base::UnguessableToken::Deserialize(
//       id.GetHighForSerialization(), id.GetLowForSerialization());
//   if (copy.is_empty()) return false;   // nobody sends the null token
#ifndef BASE_UNGUESSABLE_TOKEN_H_
#define BASE_UNGUESSABLE_TOKEN_H_

#include <stdint.h>

#include <iosfwd>

#include "base/token.h"

namespace base {

class UnguessableToken {
 public:
  // The null token.
  constexpr UnguessableToken() = default;

  // A new random token, never the null one.
  static UnguessableToken Create();

  // The process-wide null token.
  static const UnguessableToken& Null();

  // The token with these halves, taken as they are: (0, 0) gives the null
  // token.
  static UnguessableToken Deserialize(uint64_t high, uint64_t low);

  uint64_t GetHighForSerialization() const { return token_.high(); }
  uint64_t GetLowForSerialization() const { return token_.low(); }

  bool is_empty() const { return token_ == Token(); }
  explicit operator bool() const { return !is_empty(); }

  friend bool operator==(const UnguessableToken&,
                         const UnguessableToken&) = default;

 private:
  explicit constexpr UnguessableToken(const Token& token) : token_(token) {}

  Token token_;
};

// Writes "(" + the token's text + ")".
std::ostream& operator<<(std::ostream& out, const UnguessableToken& token);

}  // namespace base

#endif  // BASE_UNGUESSABLE_TOKEN_H_
