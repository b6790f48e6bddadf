#include "base/json/json_parser.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

// Dictionaries up to this size are sorted in place by insertion; beyond it
// a merge sort's buffer pays for itself.
constexpr size_t kInsertionSortLimit = 16;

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

// Byte order of keys, as the dictionary's own comparison has it; written
// out because keys are short and a library call per comparison costs more
// than the comparison itself.
bool KeyLess(const std::string& a, const std::string& b) {
  const size_t length = std::min(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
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

  // Sized once: slots must not move while the levels above use theirs.
  member_scratch_.resize(max_depth_);
  element_scratch_.resize(max_depth_);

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
  // Most tokens follow one another directly.
  if (index_ < static_cast<int32_t>(input_.length())) {
    const char c = input_.data()[index_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/')
      EatWhitespaceAndComments();
  }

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
  const char* const data = input_.data();
  const int32_t length = static_cast<int32_t>(input_.length());
  while (index_ < length) {
    switch (data[index_]) {
      case '\r':
      case '\n':
        CountLineBreak();
        ++index_;
        break;
      case ' ':
      case '\t':
        ++index_;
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
  Value::DictStorage::container_type& members =
      member_scratch_[stack_depth_ - 1];
  members.clear();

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

  // Sorted by key, stably, so that equal keys keep their input order; of
  // each run of equal keys the last one read wins. That is the map's
  // construction from the reversed sequence, done without its scratch
  // buffer and without moving the entries about: only their indexes are
  // sorted.
  std::vector<uint32_t>& order = order_scratch_;
  order.resize(members.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  auto by_key = [&members](uint32_t a, uint32_t b) {
    return KeyLess(members[a].first, members[b].first);
  };
  if (order.size() <= kInsertionSortLimit) {
    for (size_t i = 1; i < order.size(); ++i) {
      const uint32_t moving = order[i];
      size_t j = i;
      for (; j > 0 && by_key(moving, order[j - 1]); --j)
        order[j] = order[j - 1];
      order[j] = moving;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), by_key);
  }

  Value::DictStorage dict;
  dict.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    auto& member = members[order[i]];
    // Sorted, so equal keys are neighbours, and not less means equal.
    if (i + 1 < order.size() &&
        !KeyLess(member.first, members[order[i + 1]].first)) {
      continue;
    }
    // Ascending keys with the end as hint: a plain append.
    dict.try_emplace(dict.end(), std::move(member.first),
                     std::move(member.second));
  }
  members.clear();
  return Value(std::move(dict));
}

std::optional<Value> JSONParser::ConsumeList() {
  ConsumeChar();  // "["

  StackMarker depth_check(max_depth_, &stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, -1);
    return std::nullopt;
  }

  Value::ListStorage& elements = element_scratch_[stack_depth_ - 1];
  elements.clear();

  Token token = GetNextToken();
  while (token != ARRAY_END) {
    std::optional<Value> item = ParseToken(token);
    if (!item)
      return std::nullopt;
    elements.push_back(std::move(*item));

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

  Value::ListStorage list;
  if (elements.capacity() / 2 <= elements.size()) {
    // Full enough to hand over as it is, which saves moving every element.
    list = std::move(elements);
    elements = Value::ListStorage();
  } else {
    list.reserve(elements.size());
    std::move(elements.begin(), elements.end(), std::back_inserter(list));
    elements.clear();
  }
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
  const char* const data = input_.data();

  const bool negative = PeekChar() == '-';
  if (negative)
    ConsumeChar();
  const int32_t int_start = index_;
  if (!ReadInt(false)) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
    return std::nullopt;
  }
  const int32_t int_end = index_;

  int32_t fraction_start = index_;
  int32_t fraction_end = index_;
  if (PeekChar() == '.') {
    ConsumeChar();
    fraction_start = index_;
    if (!ReadInt(true)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
    fraction_end = index_;
  }

  bool has_exponent = false;
  bool exponent_negative = false;
  int32_t exponent_start = index_;
  std::optional<char> c = PeekChar();
  if (c == 'e' || c == 'E') {
    ConsumeChar();
    has_exponent = true;
    c = PeekChar();
    if (c == '-' || c == '+') {
      exponent_negative = c == '-';
      ConsumeChar();
    }
    exponent_start = index_;
    if (!ReadInt(true)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return std::nullopt;
    }
  }

  // Only a separator, a closing bracket or the end may follow. The look
  // ahead leaves no trace: the line breaks it skips are counted once, when
  // the next token is taken for real.
  const int32_t end = index_;
  c = PeekChar();
  if (c && c != ',' && c != '}' && c != ']') {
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
  }

  const bool integral = fraction_start == fraction_end && !has_exponent;
  const int32_t int_digits = int_end - int_start;
  // Nine digits always fit an int: the conversion is done here, with the
  // result StringToInt would give.
  if (integral && int_digits <= 9) {
    int value = 0;
    for (int32_t i = int_start; i < int_end; ++i)
      value = value * 10 + (data[i] - '0');
    return Value(negative ? -value : value);
  }

  // A significand of at most 2^53 and a power of ten of at most 22 are both
  // exact doubles, so one multiplication or division rounds correctly: the
  // value the full conversion would give, without it.
  if (!integral && int_digits + (fraction_end - fraction_start) <= 18 &&
      end - exponent_start <= 3) {
    uint64_t significand = 0;
    for (int32_t i = int_start; i < int_end; ++i)
      significand = significand * 10 + static_cast<uint64_t>(data[i] - '0');
    for (int32_t i = fraction_start; i < fraction_end; ++i)
      significand = significand * 10 + static_cast<uint64_t>(data[i] - '0');
    int exponent = 0;
    for (int32_t i = exponent_start; has_exponent && i < end; ++i)
      exponent = exponent * 10 + (data[i] - '0');
    if (exponent_negative)
      exponent = -exponent;
    exponent -= fraction_end - fraction_start;
    static constexpr double kExactPowersOfTen[] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (significand <= (uint64_t{1} << 53) && exponent >= -22 &&
        exponent <= 22) {
      double value = static_cast<double>(significand);
      value = exponent >= 0 ? value * kExactPowersOfTen[exponent]
                            : value / kExactPowersOfTen[-exponent];
      return Value(negative ? -value : value);
    }
  }

  const StringPiece number(data + start, static_cast<size_t>(end - start));
  int int_value;
  if (integral && StringToInt(number, &int_value))
    return Value(int_value);
  double double_value;
  if (StringToDouble(number, &double_value) && std::isfinite(double_value))
    return Value(double_value);
  ReportError(JSONReader::JSON_UNREPRESENTABLE_NUMBER, 0);
  return std::nullopt;
}

bool JSONParser::ReadInt(bool allow_leading_zeros, int32_t* length) {
  const char* const data = input_.data();
  const int32_t input_length = static_cast<int32_t>(input_.length());
  const int32_t start = index_;
  while (index_ < input_length && data[index_] >= '0' && data[index_] <= '9')
    ++index_;
  const int32_t digits = index_ - start;
  if (length)
    *length = digits;
  if (digits == 0)
    return false;
  return allow_leading_zeros || digits == 1 || data[start] != '0';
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
