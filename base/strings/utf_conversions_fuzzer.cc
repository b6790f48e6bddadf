// Converts arbitrary bytes between UTF-8, UTF-16 and wide text. Every
// conversion's output must be valid in its encoding, its flag must agree
// with the validity tests, valid text must round-trip unchanged, and the
// U+FFFD replacement must match ICU's for each maximal ill-formed subpart.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <unicode/ustring.h>

#include <string>

#include "base/check.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace {

base::string16 IcuUTF8ToUTF16(base::StringPiece utf8) {
  base::string16 result(utf8.size(), 0);
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(result.data(), static_cast<int32_t>(result.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                       0xFFFD, nullptr, &error);
  CHECK(U_SUCCESS(error));
  result.resize(static_cast<size_t>(length));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::StringPiece bytes(reinterpret_cast<const char*>(data), size);

  // Bytes as UTF-8.
  base::string16 utf16;
  const bool valid = base::UTF8ToUTF16(bytes.data(), bytes.size(), &utf16);
  CHECK_EQ(valid, base::IsStringUTF8AllowingNoncharacters(bytes));
  if (base::IsStringUTF8(bytes))
    CHECK(valid);
  CHECK(utf16 == IcuUTF8ToUTF16(bytes));

  std::string utf8;
  CHECK(base::UTF16ToUTF8(utf16.data(), utf16.size(), &utf8));
  CHECK(base::IsStringUTF8AllowingNoncharacters(utf8));
  if (valid)
    CHECK(utf8 == bytes);

  std::wstring wide;
  CHECK_EQ(valid, base::UTF8ToWide(bytes.data(), bytes.size(), &wide));
  CHECK(base::WideToUTF8(wide) == utf8);
  CHECK(base::WideToUTF16(wide) == utf16);
  CHECK(base::UTF16ToWide(utf16) == wide);

  // Truncation ends on a character boundary inside the budget.
  std::string truncated;
  const size_t budget = size / 2;
  base::TruncateUTF8ToByteSize(std::string(bytes), budget, &truncated);
  CHECK_LE(truncated.size(), budget);
  CHECK(bytes.starts_with(truncated));
  if (valid && base::IsStringUTF8(bytes))
    CHECK(base::IsStringUTF8(truncated));

  // Bytes as UTF-16 units: lone surrogates become U+FFFD, nothing else
  // changes.
  base::string16 units(size / 2, 0);
  memcpy(units.data(), data, units.size() * sizeof(base::char16));
  std::string from_units;
  const bool units_valid =
      base::UTF16ToUTF8(units.data(), units.size(), &from_units);
  CHECK(base::IsStringUTF8AllowingNoncharacters(from_units));
  base::string16 back;
  CHECK(base::UTF8ToUTF16(from_units.data(), from_units.size(), &back));
  if (units_valid)
    CHECK(back == units);
  else
    CHECK_EQ(back.size(), units.size());
  return 0;
}
