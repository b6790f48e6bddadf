// Token: a 128-bit random value with a fixed text form.
//
//   base::Token token = base::Token::CreateRandom();
//   std::string text = token.ToString();   // 32 upper-case hex digits
//
// A random token may, with negligible probability, be all zeros; callers
// that need a distinguished "no token" value use UnguessableToken.
#ifndef BASE_TOKEN_H_
#define BASE_TOKEN_H_

#include <stdint.h>

#include <optional>
#include <string>

namespace base {

class Pickle;
class PickleIterator;

class Token {
 public:
  constexpr Token() = default;
  constexpr Token(uint64_t high, uint64_t low) : high_(high), low_(low) {}

  // 16 bytes of the random source: the first 8 in memory order are the high
  // half, the next 8 the low half.
  static Token CreateRandom();

  uint64_t high() const { return high_; }
  uint64_t low() const { return low_; }

  // The high half, then the low half, each as 16 upper-case hexadecimal
  // digits with leading zeros.
  std::string ToString() const;

  friend bool operator==(const Token&, const Token&) = default;

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

// The pickle form: the high half, then the low half, as two 8-byte values.
void WriteTokenToPickle(Pickle* pickle, const Token& token);
// None when the pickle does not hold both halves.
std::optional<Token> ReadTokenFromPickle(PickleIterator* pickle_iterator);

}  // namespace base

#endif  // BASE_TOKEN_H_
