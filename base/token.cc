#include "base/token.h"

#include <inttypes.h>
#include <stdio.h>

#include "base/rand_util.h"

namespace base {

Token Token::CreateRandom() {
  uint64_t halves[2];
  RandBytes(halves, sizeof(halves));
  return Token(halves[0], halves[1]);
}

std::string Token::ToString() const {
  char text[33];
  snprintf(text, sizeof(text), "%016" PRIX64 "%016" PRIX64, high_, low_);
  return text;
}

}  // namespace base
