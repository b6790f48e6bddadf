// The formatting behind NumberToString, into a buffer of the caller's: for
// the JSON writer, which appends every number of a document to its output
// and should not make a string for each. Not for other use.
#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_INTERNAL_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_INTERNAL_H_

#include <stdint.h>

#include "base/strings/string_piece.h"

namespace base {
namespace internal {

// Room for the longest text of any of the forms below.
struct NumberBuffer {
  char data[32];
};

// Each writes the text NumberToString gives for `value` into `buffer` and
// returns a view of it.
StringPiece FormatNumber(int value, NumberBuffer* buffer);
StringPiece FormatNumber(int64_t value, NumberBuffer* buffer);
StringPiece FormatNumber(double value, NumberBuffer* buffer);

}  // namespace internal
}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_INTERNAL_H_
