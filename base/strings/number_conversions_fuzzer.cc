// Parses arbitrary text as integers and doubles and checks each answer
// against std::from_chars, which reads the same syntax except for the
// leading '+' and the whitespace that the parsers here refuse but read past.
// The first eight bytes taken as a double, and the text read as one, must
// print as double-conversion's shortest search prints them (the printer has
// faster roads for common forms) and read back as the same double.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/check.h"
#include "base/strings/shortest_double_text_for_testing.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// The text std::from_chars should see: one leading '+' dropped, unless it
// is followed by a '-' (which from_chars would then take as a sign).
std::string_view Reference(std::string_view text) {
  if (text.size() >= 2 && text[0] == '+' && text[1] != '-')
    text.remove_prefix(1);
  return text;
}

bool StartsWithSpace(std::string_view text) {
  return !text.empty() &&
         (text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r'));
}

template <typename Int, typename Parse>
void CheckInteger(std::string_view text, Parse parse) {
  Int ours = 0;
  const bool ok = parse(base::StringPiece(text.data(), text.size()), &ours);
  const std::string_view ref = Reference(text);
  Int theirs = 0;
  const auto [end, error] =
      std::from_chars(ref.data(), ref.data() + ref.size(), theirs);
  const bool whole = end == ref.data() + ref.size();
  if (ok) {
    CHECK(error == std::errc());
    CHECK(whole);
    CHECK(ours == theirs);
  } else if (error == std::errc() && whole && !StartsWithSpace(text)) {
    CHECK(false) << "refused a number std::from_chars reads whole";
  }
  if (error == std::errc::result_out_of_range && whole &&
      !StartsWithSpace(text)) {
    CHECK(!ok);
    CHECK(ours == std::numeric_limits<Int>::max() ||
          ours == std::numeric_limits<Int>::min());
  }
}

// NumberToString(value) is the text of the shortest search with the
// converter's settings, and reads back as the value.
void CheckPrinted(double value) {
  const std::string expected = base::ShortestDoubleTextForTesting(value);
  const std::string printed = base::NumberToString(value);
  CHECK_EQ(expected, printed);
  if (std::isfinite(value)) {
    double back = 0;
    CHECK(base::StringToDouble(printed, &back)) << printed;
    CHECK(memcmp(&back, &value, sizeof(value)) == 0) << printed;
  } else {
    CHECK(printed.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.empty())
    return 0;

  if (size >= sizeof(double)) {
    double value;
    memcpy(&value, data, sizeof(value));
    CheckPrinted(value);
  }

  CheckInteger<int>(text, [](base::StringPiece s, int* out) {
    return base::StringToInt(s, out);
  });
  CheckInteger<int64_t>(text, [](base::StringPiece s, int64_t* out) {
    return base::StringToInt64(s, out);
  });
  CheckInteger<uint64_t>(text, [](base::StringPiece s, uint64_t* out) {
    return base::StringToUint64(s, out);
  });

  // The 16-bit forms agree with the 8-bit ones on ASCII text.
  int narrow = 0;
  int wide = 0;
  const base::string16 text16 =
      base::ASCIIToUTF16(base::StringPiece(text.data(), text.size()));
  bool all_ascii = true;
  for (char c : text)
    all_ascii &= static_cast<unsigned char>(c) < 0x80;
  if (all_ascii) {
    CHECK_EQ(
        base::StringToInt(base::StringPiece(text.data(), text.size()), &narrow),
        base::StringToInt(text16, &wide));
    CHECK_EQ(narrow, wide);
  }

  double ours = 0;
  const bool ok =
      base::StringToDouble(base::StringPiece(text.data(), text.size()), &ours);
  const std::string_view ref = Reference(text);
  double theirs = 0;
  const auto [end, error] = std::from_chars(ref.data(), ref.data() + ref.size(),
                                            theirs, std::chars_format::general);
  const bool whole = end == ref.data() + ref.size();
  CheckPrinted(ours);
  if (ok) {
    // What is accepted here is a plain decimal number that from_chars reads
    // whole, to the same value (or underflows where it gives zero).
    CHECK(whole);
    if (error == std::errc())
      CHECK(ours == theirs);
    else
      CHECK(ours == 0 || std::abs(ours) < std::numeric_limits<double>::min());
  } else if (error == std::errc() && whole && !StartsWithSpace(text) &&
             theirs == theirs &&
             std::abs(theirs) != std::numeric_limits<double>::infinity()) {
    CHECK(false) << "refused a number std::from_chars reads whole";
  }
  return 0;
}
