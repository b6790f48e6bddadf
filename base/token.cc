/*
 * Creates random 128-bit tokens, prints them as hex and stores them in pickles, keeping the high
 * half first throughout.
 */
#include "base/token.h"

#include <inttypes.h>
#include <stdio.h>

#include "base/pickle.h"
#include "base/rand_util.h"

namespace base {

Token Token::CreateRandom() {
  uint64_t halves[2];
  RandBytes(halves, sizeof(halves));
  return Token(halves[0], halves[1]);
}

std::string Token::ToString() const {
  // Two halves of 16 digits and the terminating null.
  char text[33];
  snprintf(text, sizeof(text), "%016" PRIX64 "%016" PRIX64, high_, low_);
  return text;
}

void WriteTokenToPickle(Pickle* pickle, const Token& token) {
  pickle->WriteUInt64(token.high());
  pickle->WriteUInt64(token.low());
}

// Reads in the order WriteTokenToPickle writes; swapping either side alone would exchange the
// halves.
std::optional<Token> ReadTokenFromPickle(PickleIterator* pickle_iterator) {
  uint64_t high;
  if (!pickle_iterator->ReadUInt64(&high))
    return std::nullopt;
  uint64_t low;
  if (!pickle_iterator->ReadUInt64(&low))
    return std::nullopt;
  return Token(high, low);
}

}  // namespace base
