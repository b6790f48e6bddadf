#include "base/unguessable_token.h"

#include <ostream>

namespace base {

UnguessableToken UnguessableToken::Create() {
  // The all-zero draw is the null token, which callers read as "no token";
  // draw again rather than hand it out.
  Token token;
  do {
    token = Token::CreateRandom();
  } while (token == Token());
  return UnguessableToken(token);
}

const UnguessableToken& UnguessableToken::Null() {
  // Constant-initialised and trivially destructible: nothing runs at start-up
  // or exit.
  static constexpr UnguessableToken kNull;
  return kNull;
}

UnguessableToken UnguessableToken::Deserialize(uint64_t high, uint64_t low) {
  return UnguessableToken(Token(high, low));
}

std::ostream& operator<<(std::ostream& out, const UnguessableToken& token) {
  Token halves(token.GetHighForSerialization(), token.GetLowForSerialization());
  return out << "(" << halves.ToString() << ")";
}

}  // namespace base
