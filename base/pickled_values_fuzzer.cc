// Reads FilePaths, Tokens and UnguessableTokens out of a pickle made of
// arbitrary bytes (as a pickle received from another process would be),
// in an order the input chooses. A value that reads must write back to the
// same bytes it was read from; a path read with a NUL in it is refused but
// kept; a token of zeros becomes the null UnguessableToken, which callers
// refuse.
//
// Input: one byte of read choices (two bits per read), then the pickle's
// bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/pickle.h"
#include "base/token.h"
#include "base/unguessable_token.h"

namespace {

// Whether the first `meaningful` bytes of `written` are what the payload
// holds at `*offset` (the padding after them may hold anything in bytes
// from elsewhere, and the last field's may be missing); moves the offset
// past the field.
bool ReadsAsWritten(const base::Pickle& pickle,
                    const base::Pickle& written,
                    size_t meaningful,
                    size_t* offset) {
  const size_t left = pickle.payload_size() - *offset;
  if (left < meaningful || meaningful > written.payload_size())
    return false;
  const bool same =
      memcmp(pickle.payload() + *offset, written.payload(), meaningful) == 0;
  *offset += std::min(written.payload_size(), left);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t choices = data[0];
  // An allocation of exactly the input's size, so that reads past it show.
  auto bytes = std::make_unique<char[]>(size - 1);
  memcpy(bytes.get(), data + 1, size - 1);
  const base::Pickle pickle(bytes.get(), size - 1);
  if (!pickle.data())
    return 0;
  base::PickleIterator iter(pickle);
  // Where the next field starts: every read consumes what a write of the
  // value read would produce.
  size_t offset = 0;

  for (int read = 0; read < 4; ++read) {
    switch ((choices >> (2 * read)) & 3) {
      case 0:
      case 1: {
        base::FilePath path("untouched");
        const bool ok = path.ReadFromPickle(&iter);
        if (!ok && path.value() == "untouched")
          return 0;  // Nothing was read: the rest is no path either.
        // Refused exactly when the text holds a NUL, and kept all the same.
        CHECK_EQ(ok, path.value().find('\0') == std::string::npos);
        base::Pickle written;
        path.WriteToPickle(&written);
        CHECK(
            ReadsAsWritten(pickle, written, 4 + path.value().size(), &offset));
        break;
      }
      case 2: {
        const std::optional<base::Token> token =
            base::ReadTokenFromPickle(&iter);
        if (!token)
          return 0;
        base::Pickle written;
        base::WriteTokenToPickle(&written, *token);
        CHECK(ReadsAsWritten(pickle, written, 16, &offset));
        break;
      }
      case 3: {
        // The halves of an UnguessableToken travel as a Token's.
        const std::optional<base::Token> halves =
            base::ReadTokenFromPickle(&iter);
        if (!halves)
          return 0;
        base::Pickle written;
        base::WriteTokenToPickle(&written, *halves);
        CHECK(ReadsAsWritten(pickle, written, 16, &offset));
        const base::UnguessableToken token =
            base::UnguessableToken::Deserialize(halves->high(), halves->low());
        CHECK_EQ(token.GetHighForSerialization(), halves->high());
        CHECK_EQ(token.GetLowForSerialization(), halves->low());
        CHECK_EQ(halves->high() == 0 && halves->low() == 0, token.is_empty());
        CHECK_EQ(token.is_empty(), token == base::UnguessableToken::Null());
        break;
      }
    }
  }
  return 0;
}
