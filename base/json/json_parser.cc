#include "base/json/json_parser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {
namespace internal {

namespace {

constexpr uint32_t kUnicodeReplacementPoint = 0xFFFD;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

// The value of `count` hexadecimal digits at `digits`; false when one of
// them is not one.
bool ReadHex(const char* digits, int count, uint32_t* out) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (!IsHexDigit(digits[i]))
      return false;
    value = value * 16 + static_cast<uint32_t>(HexDigitValue(digits[i]));
  }
  *out = value;
  return true;
}

// Bytes a string can take over unchanged without a closer look.
bool IsPlainStringByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

}  // namespace

// StringBuilder

JSONParser::StringBuilder::StringBuilder() = default;

JSONParser::StringBuilder::StringBuilder(const char* pos) : pos_(pos) {}

JSONParser::StringBuilder::StringBuilder(StringBuilder&& other) = default;

JSONParser::StringBuilder& JSONParser::StringBuilder::operator=(
    StringBuilder&& other) = default;

JSONParser::StringBuilder::~StringBuilder() = default;

void JSONParser::StringBuilder::AppendRun(const char* run, size_t length) {
  if (!string_ && run == pos_ + length_) {
    length_ += length;
    return;
  }
  Convert();
  string_->append(run, length);
}

void JSONParser::StringBuilder::Append(uint32_t code_point) {
  Convert();
  WriteUnicodeCharacter(code_point, &*string_);
}

std::string JSONParser::StringBuilder::DestructiveAsString() {
  if (string_)
    return std::move(*string_);
  return std::string(pos_, length_);
}

void JSONParser::StringBuilder::Convert() {
  if (!string_)
    string_.emplace(pos_, length_);
}

// StackMarker

JSONParser::StackMarker::StackMarker(size_t max_depth, size_t* depth)
    : max_depth_(max_depth), depth_(depth) {
  ++(*depth_);
}

JSONParser::StackMarker::~StackMarker() {
  --(*depth_);
}

bool JSONParser::StackMarker::IsTooDeep() const {
  return *depth_ >= max_depth_;
}

// JSONParser

JSONParser::JSONParser(int options, size_t max_depth)
    : options_(options), max_depth_(max_depth) {
  CHECK_LE(max_depth, kAbsoluteMaxDepth);
}

JSONParser::~JSONParser() = default;

std::optional<Value> JSONParser::Parse(StringPiece input) {
  input_ = input;
  index_ = 0;
  stack_depth_ = 0;
  line_number_ = 1;
  index_last_line_ = -1;
  error_code_ = JSONReader::JSON_NO_ERROR;
  error_line_ = 0;
  error_column_ = 0;

  // Positions are 32-bit; a larger input is refused before it is read.
  if (input.length() >
      static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    error_code_ = JSONReader::JSON_TOO_LARGE;
    error_line_ = 1;
    error_column_ = 1;
    return std::nullopt;
  }

  // A UTF-8 byte-order mark; columns on the first line still count it.
  if (input.length() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF")
    index_ = 3;

  std::optional<Value> root = ParseNextToken();
  if (!root)
    return std::nullopt;

  if (GetNextToken() != END_OF_INPUT) {
    ReportError(JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT, 0);
    return std::nullopt;
  }
  return root;
}

JSONReader::JsonParseError JSONParser::error_code() const {
  return error_code_;
}

int JSONParser::error_line() const {
  return error_line_;
}

int JSONParser::error_column() const {
  return error_column_;
}

std::string JSONParser::GetErrorMessage() const {
  return FormatErrorMessage(error_line_, error_column_,
                            JSONReader::ErrorCodeToString(error_code_));
}

// static
std::string JSONParser::FormatErrorMessage(int line,
                                           int column,
                                           const std::string& description) {
  if (line || column) {
    return StringPrintf("Line: %i, column: %i, %s", line, column,
                        description.c_str());
  }
  return description;
}

JSONParser::Token JSONParser::GetNextToken() {
  EatWhitespaceAndComments();

  std::optional<char> c = PeekChar();
  if (!c)
    return END_OF_INPUT;

  switch (*c) {
    case '{':
      return OBJECT_BEGIN;
    case '}':
      return OBJECT_END;
    case '[':
      return ARRAY_BEGIN;
    case ']':
      return ARRAY_END;
    case '"':
      return STRING;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
      return NUMBER;
    case 't':
      return BOOL_TRUE;
    case 'f':
      return BOOL_FALSE;
    case 'n':
      return NULL_TOKEN;
    case ',':
      return LIST_SEPARATOR;
    case ':':
      return OBJECT_PAIR_SEPARATOR;
    default:
      return INVALID_TOKEN;
  }
}

void JSONParser::EatWhitespaceAndComments() {
  while (std::optional<char> c = PeekChar()) {
    switch (*c) {
      case '\r':
      case '\n':
        CountLineBreak();
        ConsumeChar();
        break;
      case ' ':
      case '\t':
        ConsumeChar();
        break;
      case '/':
        if (!EatComment())
          return;
        break;
      default:
        return;
    }
  }
}

bool JSONParser::EatComment() {
  if (!HasRemaining(2) || input_[index_] != '/')
    return false;

  const char next = input_[index_ + 1];
  if (next == '/') {
    // To the line break, which is left for the caller to count.
    index_ += 2;
    while (index_ < static_cast<int32_t>(input_.length()) &&
           input_[index_] != '\n' && input_[index_] != '\r') {
      ++index_;
    }
    return true;
  }
  if (next == '*') {
    // Through the first "*/" after the opening, or to the end: line breaks
    // inside are not counted.
    const size_t close = input_.find("*/", index_ + 2);
    index_ = close == StringPiece::npos ? static_cast<int32_t>(input_.length())
                                        : static_cast<int32_t>(close + 2);
    return true;
  }
  return false;
}

std::optional<Value> JSONParser::ParseNextToken() {
  return ParseToken(GetNextToken());
}

std::optional<Value> JSONParser::ParseToken(Token token) {
  switch (token) {
    case OBJECT_BEGIN:
      return ConsumeDictionary();
    case ARRAY_BEGIN:
      return ConsumeList();
    case STRING:
      return ConsumeString();
    case NUMBER:
      return ConsumeNumber();
    case BOOL_TRUE:
    case BOOL_FALSE:
    case NULL_TOKEN:
      return ConsumeLiteral();
    default:
      ReportError(JSONReader::JSON_UNEXPECTED_TOKEN, 0);
      return std::nullopt;
  }
}

std::optional<Value> JSONParser::ConsumeDictionary() {
  ConsumeChar();  // "{"

  StackMarker depth_check(max_depth_, &stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, -1);
    return std::nullopt;
  }

  // Gathered in input order and sorted once at the end.
  Value::DictStorage::container_type members;

  Token token = GetNextToken();
  while (token != OBJECT_END) {
    if (token != STRING) {
      ReportError(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, 0);
      return std::nullopt;
    }

    StringBuilder key;
    if (!ConsumeStringRaw(&key))
      return std::nullopt;

    token = GetNextToken();
    if (token != OBJECT_PAIR_SEPARATOR) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
    ConsumeChar();  // ":"

    std::optional<Value> value = ParseNextToken();
    if (!value)
      return std::nullopt;
    members.emplace_back(key.DestructiveAsString(),
                         std::make_unique<Value>(std::move(*value)));

    token = GetNextToken();
    if (token == LIST_SEPARATOR) {
      ConsumeChar();
      token = GetNextToken();
      if (token == OBJECT_END && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        ReportError(JSONReader::JSON_TRAILING_COMMA, 0);
        return std::nullopt;
      }
    } else if (token != OBJECT_END) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
  }
  ConsumeChar();  // "}"

  // The map keeps the first of equal keys; reversed, that is the one that
  // came last in the input.
  std::reverse(members.begin(), members.end());
  return Value(Value::DictStorage(std::move(members)));
}

std::optional<Value> JSONParser::ConsumeList() {
  ConsumeChar();  // "["

  StackMarker depth_check(max_depth_, &stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, -1);
    return std::nullopt;
  }

  Value::ListStorage list;

  Token token = GetNextToken();
  while (token != ARRAY_END) {
    std::optional<Value> item = ParseToken(token);
    if (!item)
      return std::nullopt;
    list.push_back(std::move(*item));

    token = GetNextToken();
    if (token == LIST_SEPARATOR) {
      ConsumeChar();
      token = GetNextToken();
      if (token == ARRAY_END && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
        ReportError(JSONReader::JSON_TRAILING_COMMA, 0);
        return std::nullopt;
      }
    } else if (token != ARRAY_END) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
  }
  ConsumeChar();  // "]"

  return Value(std::move(list));
}

std::optional<Value> JSONParser::ConsumeString() {
  StringBuilder string;
  if (!ConsumeStringRaw(&string))
    return std::nullopt;
  return Value(string.DestructiveAsString());
}

bool JSONParser::ConsumeStringRaw(StringBuilder* out) {
  ConsumeChar();  // The opening quotation mark.

  const char* const data = input_.data();
  const int32_t length = static_cast<int32_t>(input_.length());
  StringBuilder string(data + index_);
  // The input bytes not yet handed to the builder start here.
  int32_t run_start = index_;

  while (index_ < length) {
    const unsigned char c = static_cast<unsigned char>(data[index_]);
    if (IsPlainStringByte(c)) {
      ++index_;
      continue;
    }

    if (c == '"') {
      string.AppendRun(data + run_start, index_ - run_start);
      ConsumeChar();
      *out = std::move(string);
      return true;
    }

    if (c == '\n' || c == '\r') {
      // Kept like any other character; only the line count notes it.
      CountLineBreak();
      ++index_;
      continue;
    }

    if (c >= 0x80) {
      const int32_t char_start = index_;
      size_t last = static_cast<size_t>(index_);
      uint32_t code_point;
      if (ReadUnicodeCharacter(data, input_.length(), &last, &code_point) &&
          IsValidCodepoint(code_point)) {
        // Valid UTF-8 is taken over as it stands.
        index_ = static_cast<int32_t>(last) + 1;
        continue;
      }
      // Decoding leaves the position on the last byte it consumed.
      index_ = static_cast<int32_t>(last);
      if (!(options_ & JSON_REPLACE_INVALID_CHARACTERS)) {
        ReportError(JSONReader::JSON_UNSUPPORTED_ENCODING, 0);
        return false;
      }
      string.AppendRun(data + run_start, char_start - run_start);
      string.Append(kUnicodeReplacementPoint);
      ++index_;
      run_start = index_;
      continue;
    }

    if (c != '\\') {
      // A raw control character: accepted.
      ++index_;
      continue;
    }

    // An escape sequence.
    string.AppendRun(data + run_start, index_ - run_start);
    if (!HasRemaining(2)) {
      ReportError(JSONReader::JSON_INVALID_ESCAPE, -1);
      return false;
    }
    const char escape = data[index_ + 1];
    index_ += 2;
    switch (escape) {
      case '"':
      case '/':
      case '\\':
        string.Append(static_cast<uint32_t>(escape));
        break;
      case 'b':
        string.Append('\b');
        break;
      case 'f':
        string.Append('\f');
        break;
      case 'n':
        string.Append('\n');
        break;
      case 'r':
        string.Append('\r');
        break;
      case 't':
        string.Append('\t');
        break;
      case 'v':
        string.Append('\v');
        break;
      case 'x': {
        if (!HasRemaining(2)) {
          ReportError(JSONReader::JSON_INVALID_ESCAPE, -3);
          return false;
        }
        uint32_t value;
        const bool ok = ReadHex(data + index_, 2, &value);
        index_ += 2;
        if (!ok) {
          ReportError(JSONReader::JSON_INVALID_ESCAPE, -3);
          return false;
        }
        string.Append(value);
        break;
      }
      case 'u': {
        uint32_t code_point;
        if (!DecodeUTF16(&code_point)) {
          ReportError(JSONReader::JSON_INVALID_ESCAPE, -1);
          return false;
        }
        string.Append(code_point);
        break;
      }
      default:
        ReportError(JSONReader::JSON_INVALID_ESCAPE, -1);
        return false;
    }
    run_start = index_;
  }

  ReportError(JSONReader::JSON_SYNTAX_ERROR, -1);
  return false;
}

bool JSONParser::DecodeUTF16(uint32_t* out_code_point) {
  if (!HasRemaining(4))
    return false;
  uint32_t unit;
  const bool ok = ReadHex(input_.data() + index_, 4, &unit);
  index_ += 4;
  if (!ok)
    return false;

  // Not a surrogate: the code point itself, U+0000 included.
  if (unit < 0xD800 || unit > 0xDFFF) {
    *out_code_point = unit;
    return true;
  }
  // A low surrogate without its high one.
  if (unit >= 0xDC00)
    return false;

  const bool replace = options_ & JSON_REPLACE_INVALID_CHARACTERS;
  if (!HasRemaining(2) || input_[index_] != '\\' || input_[index_ + 1] != 'u') {
    if (!replace)
      return false;
    *out_code_point = kUnicodeReplacementPoint;
    return true;
  }
  index_ += 2;
  if (!HasRemaining(4))
    return false;
  uint32_t low;
  const bool low_ok = ReadHex(input_.data() + index_, 4, &low);
  index_ += 4;
  if (!low_ok)
    return false;
  if (low >= 0xDC00 && low <= 0xDFFF) {
    *out_code_point = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
    return true;
  }
  // The second escape is not the low half: it goes with the replacement.
  if (!replace)
    return false;
  *out_code_point = kUnicodeReplacementPoint;
  return true;
}

std::optional<Value> JSONParser::ConsumeNumber() {
  const int32_t start = index_;

  if (PeekChar() == '-')
    ConsumeChar();
  if (!ReadInt(false)) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
    return std::nullopt;
  }

  if (PeekChar() == '.') {
    ConsumeChar();
    if (!ReadInt(true)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
  }

  std::optional<char> c = PeekChar();
  if (c == 'e' || c == 'E') {
    ConsumeChar();
    c = PeekChar();
    if (c == '-' || c == '+')
      ConsumeChar();
    if (!ReadInt(true)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
  }

  // Only a separator, a closing bracket or the end may follow. The look
  // ahead leaves no trace: the line breaks it skips are counted once, when
  // the next token is taken for real.
  const int32_t end = index_;
  const int line_number = line_number_;
  const int index_last_line = index_last_line_;
  switch (GetNextToken()) {
    case OBJECT_END:
    case ARRAY_END:
    case LIST_SEPARATOR:
    case END_OF_INPUT:
      break;
    default:
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
  }
  index_ = end;
  line_number_ = line_number;
  index_last_line_ = index_last_line;

  const StringPiece number(input_.data() + start, end - start);
  int int_value;
  if (StringToInt(number, &int_value))
    return Value(int_value);
  double double_value;
  if (StringToDouble(number, &double_value) && std::isfinite(double_value)) {
    return Value(double_value);
  }
  ReportError(JSONReader::JSON_UNREPRESENTABLE_NUMBER, 0);
  return std::nullopt;
}

bool JSONParser::ReadInt(bool allow_leading_zeros) {
  const int32_t start = index_;
  while (std::optional<char> c = PeekChar()) {
    if (*c < '0' || *c > '9')
      break;
    ConsumeChar();
  }
  const int32_t length = index_ - start;
  if (length == 0)
    return false;
  return allow_leading_zeros || length == 1 || input_[start] != '0';
}

std::optional<Value> JSONParser::ConsumeLiteral() {
  const StringPiece rest = input_.substr(index_);
  if (rest.starts_with("true")) {
    index_ += 4;
    return Value(true);
  }
  if (rest.starts_with("false")) {
    index_ += 5;
    return Value(false);
  }
  if (rest.starts_with("null")) {
    index_ += 4;
    return Value(Value::Type::NONE);
  }
  ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
  return std::nullopt;
}

std::optional<char> JSONParser::PeekChar() const {
  if (index_ >= static_cast<int32_t>(input_.length()))
    return std::nullopt;
  return input_.data()[index_];
}

void JSONParser::ConsumeChar() {
  CHECK_LT(static_cast<size_t>(index_), input_.length());
  ++index_;
}

void JSONParser::CountLineBreak() {
  // A CR LF pair is one line break.
  if (!(input_.data()[index_] == '\n' && index_ > 0 &&
        input_.data()[index_ - 1] == '\r')) {
    ++line_number_;
  }
  index_last_line_ = index_;
}

bool JSONParser::HasRemaining(size_t count) const {
  return input_.length() - static_cast<size_t>(index_) >= count;
}

void JSONParser::ReportError(JSONReader::JsonParseError code,
                             int column_adjust) {
  if (error_code_ != JSONReader::JSON_NO_ERROR)
    return;
  error_code_ = code;
  error_line_ = line_number_;
  error_column_ = std::max(1, index_ + column_adjust - index_last_line_);
}

}  // namespace internal
}  // namespace base
