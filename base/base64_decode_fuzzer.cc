// Decodes arbitrary text; whatever decodes must encode and decode back to the
// same bytes, and encoding arbitrary bytes must decode to them.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/base64.h"
#include "base/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::StringPiece input(reinterpret_cast<const char*>(data), size);

  std::string decoded;
  if (base::Base64Decode(input, &decoded)) {
    std::string reencoded;
    base::Base64Encode(decoded, &reencoded);
    std::string again;
    CHECK(base::Base64Decode(reencoded, &again));
    CHECK_EQ(decoded, again);
  }

  std::string encoded =
      base::Base64Encode(base::span<const uint8_t>(data, size));
  std::string back;
  CHECK(base::Base64Decode(encoded, &back));
  CHECK(back == input);
  return 0;
}
