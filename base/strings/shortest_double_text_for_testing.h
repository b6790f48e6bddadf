// The reference text of a double for the printer's tests and fuzzer:
// double-conversion's shortest search with the printer's settings ('+' in
// positive exponents, decimal notation for decimal exponents -6 to 11, no
// text for infinities and NaN).
#ifndef BASE_STRINGS_SHORTEST_DOUBLE_TEXT_FOR_TESTING_H_
#define BASE_STRINGS_SHORTEST_DOUBLE_TEXT_FOR_TESTING_H_

#include <stddef.h>

#include <string>

#include <double-conversion/double-conversion.h>

namespace base {

inline std::string ShortestDoubleTextForTesting(double value) {
  static const double_conversion::DoubleToStringConverter converter(
      double_conversion::DoubleToStringConverter::EMIT_POSITIVE_EXPONENT_SIGN,
      nullptr, nullptr, 'e', -6, 12, 0, 0);
  char buffer[32];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  converter.ToShortest(value, &builder);
  return std::string(buffer, static_cast<size_t>(builder.position()));
}

}  // namespace base

#endif  // BASE_STRINGS_SHORTEST_DOUBLE_TEXT_FOR_TESTING_H_
