// JSONReader: JSON text into a Value tree.
//
//   std::optional<Value> config = JSONReader::ReadToOptional(text);
//   if (!config || !config->is_dict())
//     return false;
//
// Beyond strict JSON the reader accepts comments ("//" to the end of the
// line and "/* */"), a UTF-8 byte-order mark before the root, the string
// escapes "\v" and "\xHH", and, when asked, trailing commas and invalid
// UTF-8 inside strings (replaced by U+FFFD). Of repeated dictionary keys
// the last one wins. Numbers become INTEGER when they fit 32 bits, else
// DOUBLE.
//
// Failures never end the process: the static forms report only the missing
// value; ReadAndReturnValueWithError and ReadAndReturnError also give the
// error code and a message such as "Line: 3, column: 7, Syntax error.".
#ifndef BASE_JSON_JSON_READER_H_
#define BASE_JSON_JSON_READER_H_

#include <stddef.h>

#include <memory>
#include <optional>
#include <string>

#include "base/json/json_common.h"
#include "base/strings/string_piece.h"
#include "base/values.h"

namespace base {

namespace internal {
class JSONParser;
}

enum JSONParserOptions {
  // A comma directly before "}" or "]" is accepted.
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
  // Bytes that are not valid UTF-8 inside strings, and bad surrogate
  // escapes, become U+FFFD instead of an error.
  JSON_REPLACE_INVALID_CHARACTERS = 1 << 1,
};

class JSONReader {
 public:
  // The numbers are the error codes callers see.
  enum JsonParseError {
    JSON_NO_ERROR = 0,
    JSON_INVALID_ESCAPE,
    JSON_SYNTAX_ERROR,
    JSON_UNEXPECTED_TOKEN,
    JSON_TRAILING_COMMA,
    JSON_TOO_MUCH_NESTING,
    JSON_UNEXPECTED_DATA_AFTER_ROOT,
    JSON_UNSUPPORTED_ENCODING,
    JSON_UNQUOTED_DICTIONARY_KEY,
    JSON_TOO_LARGE,
    JSON_UNREPRESENTABLE_NUMBER,
    JSON_PARSE_ERROR_COUNT
  };

  struct ValueWithError {
    ValueWithError();
    ValueWithError(ValueWithError&& other);
    ValueWithError& operator=(ValueWithError&& other);
    ValueWithError(const ValueWithError&) = delete;
    ValueWithError& operator=(const ValueWithError&) = delete;
    ~ValueWithError();

    // Set on success; all the rest only on failure.
    std::optional<Value> value;
    int error_code = JSON_NO_ERROR;
    std::string error_message;
    int error_line = 0;
    int error_column = 0;
  };

  // `options` is a combination of JSONParserOptions; other bits are
  // ignored. `max_depth` must not exceed internal::kAbsoluteMaxDepth; the
  // root container counts as the first level.
  explicit JSONReader(int options = 0,
                      size_t max_depth = internal::kAbsoluteMaxDepth);
  JSONReader(const JSONReader&) = delete;
  JSONReader& operator=(const JSONReader&) = delete;
  ~JSONReader();

  static std::optional<Value> ReadToOptional(
      StringPiece json,
      int options = 0,
      size_t max_depth = internal::kAbsoluteMaxDepth);
  static std::unique_ptr<Value> Read(
      StringPiece json,
      int options = 0,
      size_t max_depth = internal::kAbsoluteMaxDepth);

  // Read with the maximum depth, reporting the error on failure.
  static ValueWithError ReadAndReturnValueWithError(StringPiece json,
                                                    int options = 0);
  // The same with out-parameters, each of which may be null and is written
  // only on failure.
  static std::unique_ptr<Value> ReadAndReturnError(
      StringPiece json,
      int options,
      int* error_code_out,
      std::string* error_msg_out,
      int* error_line_out = nullptr,
      int* error_column_out = nullptr);

  // The text of an error code; empty for JSON_NO_ERROR and unknown codes.
  static std::string ErrorCodeToString(int error_code);

  // Instance forms; the error of the last call stays readable.
  std::optional<Value> ReadToValue(StringPiece json);
  std::unique_ptr<Value> ReadToValueDeprecated(StringPiece json);
  std::string GetErrorMessage() const;

 private:
  std::unique_ptr<internal::JSONParser> parser_;
};

}  // namespace base

#endif  // BASE_JSON_JSON_READER_H_
