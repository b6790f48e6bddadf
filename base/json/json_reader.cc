/*
 * Turns JSON text into a Value by handing it to an internal::JSONParser and carrying the outcome
 * back in the shape each caller wants. The static forms build a parser for one call, and where
 * errors are reported they copy them out before that parser dies. The instance forms share one
 * heap-held parser, so the error of the last call can be read afterwards. Heap-returning forms
 * turn an empty optional into null.
 */
#include "base/json/json_reader.h"

#include <utility>

#include "base/json/json_parser.h"

namespace base {

namespace {

// Indexed by JsonParseError, so the order must follow the enum: code 4, JSON_TRAILING_COMMA, picks
// the fifth entry.
const char* const kErrorTexts[] = {
    "",
    "Invalid escape sequence.",
    "Syntax error.",
    "Unexpected token.",
    "Trailing comma not allowed.",
    "Too much nesting.",
    "Unexpected data after root element.",
    "Unsupported encoding. JSON must be UTF-8.",
    "Dictionary keys must be quoted.",
    "Input string is too large (>2GB).",
    "Number cannot be represented.",
};
// This compares the counts only; two swapped texts would still compile.
static_assert(std::size(kErrorTexts) == JSONReader::JSON_PARSE_ERROR_COUNT,
              "every error code needs its text");

std::unique_ptr<Value> ToHeap(std::optional<Value> value) {
  return value ? Value::ToUniquePtrValue(std::move(*value)) : nullptr;
}

}  // namespace

JSONReader::ValueWithError::ValueWithError() = default;

JSONReader::ValueWithError::ValueWithError(ValueWithError&& other) = default;

JSONReader::ValueWithError& JSONReader::ValueWithError::operator=(
    ValueWithError&& other) = default;

JSONReader::ValueWithError::~ValueWithError() = default;

JSONReader::JSONReader(int options, size_t max_depth)
    : parser_(std::make_unique<internal::JSONParser>(options, max_depth)) {}

// Defaulted here and not in the header, because unique_ptr needs the complete JSONParser to delete
// it and the header only declares it.
JSONReader::~JSONReader() = default;

// static
std::optional<Value> JSONReader::ReadToOptional(StringPiece json,
                                                int options,
                                                size_t max_depth) {
  internal::JSONParser parser(options, max_depth);
  return parser.Parse(json);
}

// static
std::unique_ptr<Value> JSONReader::Read(StringPiece json,
                                        int options,
                                        size_t max_depth) {
  return ToHeap(ReadToOptional(json, options, max_depth));
}

// static
JSONReader::ValueWithError JSONReader::ReadAndReturnValueWithError(
    StringPiece json,
    int options) {
  ValueWithError result;
  internal::JSONParser parser(options);
  result.value = parser.Parse(json);
  // On success the error fields keep their defaults: JSON_NO_ERROR, an empty message and 0.
  if (!result.value) {
    result.error_code = parser.error_code();
    result.error_message = parser.GetErrorMessage();
    result.error_line = parser.error_line();
    result.error_column = parser.error_column();
  }
  return result;
}

// static
std::unique_ptr<Value> JSONReader::ReadAndReturnError(
    StringPiece json,
    int options,
    int* error_code_out,
    std::string* error_msg_out,
    int* error_line_out,
    int* error_column_out) {
  ValueWithError result = ReadAndReturnValueWithError(json, options);
  // Success returns here, before an out-parameter is touched.
  if (result.value)
    return Value::ToUniquePtrValue(std::move(*result.value));

  if (error_code_out)
    *error_code_out = result.error_code;
  if (error_msg_out)
    *error_msg_out = result.error_message;
  if (error_line_out)
    *error_line_out = result.error_line;
  if (error_column_out)
    *error_column_out = result.error_column;
  return nullptr;
}

// static
std::string JSONReader::ErrorCodeToString(int error_code) {
  // Both ends are checked because the code indexes the table: -1 and 11 give an empty string.
  if (error_code < 0 || error_code >= JSON_PARSE_ERROR_COUNT)
    return std::string();
  return kErrorTexts[error_code];
}

std::optional<Value> JSONReader::ReadToValue(StringPiece json) {
  return parser_->Parse(json);
}

std::unique_ptr<Value> JSONReader::ReadToValueDeprecated(StringPiece json) {
  return ToHeap(parser_->Parse(json));
}

std::string JSONReader::GetErrorMessage() const {
  return parser_->GetErrorMessage();
}

}  // namespace base
