#include "base/json/json_parser.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/json/string_scan_internal.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf8_decode_internal.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {
namespace internal {

namespace {

constexpr uint32_t kUnicodeReplacementPoint = 0xFFFD;

// Dictionaries up to this size are sorted in place by insertion; beyond it
// a merge sort's buffer pays for itself.
constexpr size_t kInsertionSortLimit = 16;

// Lists of this many elements and more take over the storage they were
// gathered in rather than being copied at their exact size.
constexpr size_t kHandOverLimit = 1024;

// The value of each byte as a hexadecimal digit, 0xFF for the others.
constexpr auto kHexDigitValue = [] {
  std::array<uint8_t, 256> table;
  table.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c)
    table[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    table[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    table[c] = static_cast<uint8_t>(c - 'A' + 10);
  return table;
}();

// The value of `count` hexadecimal digits at `digits`; false when one of
// them is not one.
bool ReadHex(const char* digits, int count, uint32_t* out) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t digit = kHexDigitValue[static_cast<unsigned char>(digits[i])];
    if (digit == 0xFF)
      return false;
    value = value * 16 + digit;
  }
  *out = value;
  return true;
}

// Byte order of keys, as the dictionary's own comparison has it; written
// out because keys are short and a library call per comparison costs more
// than the comparison itself.
bool KeyLess(StringPiece a, StringPiece b) {
  const size_t length = std::min(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

// A key on its way into its entry. The map compares it with the key of the
// entry before it (the hint check of each append); written out here that
// is a few byte compares, where the comparison of two views is a library
// call. The entry's string is made from it as from a view.
struct NewKey {
  StringPiece text;

  operator std::string_view() const { return text; }

  friend bool operator<(const std::string& a, const NewKey& b) {
    // Neighbouring keys mostly differ in their first byte.
    if (!a.empty() && !b.text.empty() && a[0] != b.text[0])
      return static_cast<unsigned char>(a[0]) <
             static_cast<unsigned char>(b.text[0]);
    return KeyLess(a, b.text);
  }
  friend bool operator<(const NewKey& a, const std::string& b) {
    return KeyLess(a.text, b);
  }
};

// The first eight bytes of `key` as one number, the first byte highest,
// zeros after a shorter key. Read as one word when the memory up to `limit`
// (the end of the text the key lies in) holds eight bytes from the key on.
uint64_t KeyPrefix(const char* key, size_t length, const char* limit) {
  if (length == 0)
    return 0;
  if (limit - key >= 8) {
    uint64_t word;
    memcpy(&word, key, sizeof(word));
    if constexpr (std::endian::native == std::endian::little)
      word = __builtin_bswap64(word);
    if (length < 8)
      word &= ~uint64_t{0} << (64 - 8 * length);
    return word;
  }
  uint64_t prefix = 0;
  for (size_t k = 0; k < std::min<size_t>(length, 8); ++k)
    prefix |= uint64_t{static_cast<unsigned char>(key[k])} << (56 - 8 * k);
  return prefix;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Appends the digits from `p` on to `value` (wrapping past 19 of them) and
// returns the position after the last. Kept apart from the parser's read
// position, which as a member would be written back at every digit.
const char* AccumulateDigits(const char* p, const char* end, uint64_t* value) {
  uint64_t accumulated = *value;
  for (; p != end && IsDigit(*p); ++p)
    accumulated = accumulated * 10 + static_cast<uint64_t>(*p - '0');
  *value = accumulated;
  return p;
}

// In the token table: the bytes that may start blanks or a comment.
constexpr uint8_t kBlank = 0xFF;

}  // namespace

// A member's place in the order the dictionary keeps keys, with the first
// eight bytes of its key as one number (the bytes in order from the
// highest, zeros after a shorter key) so that most comparisons are one.
struct JSONParser::SortKey {
  uint64_t prefix;
  uint32_t member;
};

const std::array<uint8_t, 256> JSONParser::kTokenOfByte = [] {
  std::array<uint8_t, 256> table;
  table.fill(INVALID_TOKEN);
  for (unsigned char c : {' ', '\t', '\n', '\r', '/'})
    table[c] = kBlank;
  for (unsigned char c = '0'; c <= '9'; ++c)
    table[c] = NUMBER;
  table['-'] = NUMBER;
  table['{'] = OBJECT_BEGIN;
  table['}'] = OBJECT_END;
  table['['] = ARRAY_BEGIN;
  table[']'] = ARRAY_END;
  table['"'] = STRING;
  table['t'] = BOOL_TRUE;
  table['f'] = BOOL_FALSE;
  table['n'] = NULL_TOKEN;
  table[','] = LIST_SEPARATOR;
  table[':'] = OBJECT_PAIR_SEPARATOR;
  return table;
}();

// StringBuilder

JSONParser::StringBuilder::StringBuilder(const char* pos, std::string* buffer)
    : pos_(pos), buffer_(buffer) {}

JSONParser::StringBuilder::~StringBuilder() = default;

void JSONParser::StringBuilder::AppendEncoded(uint32_t code_point) {
  // At most four bytes, appended at once.
  char bytes[4];
  size_t length;
  if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 4;
  }
  buffer_->append(bytes, length);
}

void JSONParser::StringBuilder::CopyInput() {
  buffer_->assign(pos_, length_);
  copied_ = true;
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

// Most tokens follow one another directly: one look at a table.
inline JSONParser::Token JSONParser::GetNextToken() {
  if (index_ < static_cast<int32_t>(input_.length())) {
    const uint8_t token =
        kTokenOfByte[static_cast<unsigned char>(input_.data()[index_])];
    if (token != kBlank) [[likely]]
      return static_cast<Token>(token);
  }
  return GetNextTokenAfterBlanks();
}

std::optional<Value> JSONParser::Parse(StringPiece input) {
  input_ = input;
  index_ = 0;
  stack_depth_ = 0;
  line_number_ = 1;
  index_last_line_ = -1;
  error_code_ = JSONReader::JSON_NO_ERROR;
  error_line_ = 0;
  error_column_ = 0;
  key_buffer_.clear();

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

  std::optional<Value> root;
  const bool parsed = ParseToken(GetNextToken(), [&root](auto&&... args) {
    root.emplace(std::forward<decltype(args)>(args)...);
  });
  if (!parsed) {
    // What the levels gathered before the failure goes now, not with the
    // next parse.
    for (auto& members : member_scratch_)
      members.clear();
    for (auto& elements : element_scratch_)
      elements.clear();
    return std::nullopt;
  }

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

JSONParser::Token JSONParser::GetNextTokenAfterBlanks() {
  EatWhitespaceAndComments();
  if (index_ >= static_cast<int32_t>(input_.length()))
    return END_OF_INPUT;
  const uint8_t token =
      kTokenOfByte[static_cast<unsigned char>(input_.data()[index_])];
  // A "/" that starts no comment.
  return token == kBlank ? INVALID_TOKEN : static_cast<Token>(token);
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

// Most strings, keys above all, are plain text up to their closing mark:
// the view into the input is all there is to make, without a call.
[[gnu::always_inline]] inline bool JSONParser::ConsumeStringRaw(
    StringPiece* out) {
  ConsumeChar();  // The opening quotation mark.

  const char* const data = input_.data();
  const int32_t length = static_cast<int32_t>(input_.length());
  const int32_t special = static_cast<int32_t>(FindSpecialStringByte(
      data, static_cast<size_t>(index_), static_cast<size_t>(length)));
  if (special < length && data[special] == '"') [[likely]] {
    *out = StringPiece(data + index_, static_cast<size_t>(special - index_));
    index_ = special + 1;
    return true;
  }
  return ConsumeStringFrom(special, out);
}

template <typename Emplace>
[[gnu::always_inline]] inline bool JSONParser::ParseToken(Token token,
                                                          Emplace&& emplace) {
  switch (token) {
    case OBJECT_BEGIN: {
      Value::DictStorage dict;
      if (!ConsumeDictionary(&dict))
        return false;
      emplace(std::move(dict));
      return true;
    }
    case ARRAY_BEGIN: {
      Value::ListStorage list;
      if (!ConsumeList(&list))
        return false;
      emplace(std::move(list));
      return true;
    }
    case STRING: {
      StringPiece string;
      if (!ConsumeStringRaw(&string))
        return false;
      emplace(string);
      return true;
    }
    case NUMBER:
      return ConsumeNumber(emplace);
    case BOOL_TRUE:
    case BOOL_FALSE:
    case NULL_TOKEN:
      return ConsumeLiteral(emplace);
    default:
      ReportError(JSONReader::JSON_UNEXPECTED_TOKEN, 0);
      return false;
  }
}

bool JSONParser::ConsumeDictionary(Value::DictStorage* dict) {
  ConsumeChar();  // "{"

  StackMarker depth_check(max_depth_, &stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, -1);
    return false;
  }

  // Gathered in input order and sorted once at the end.
  std::vector<Member>& members = member_scratch_[stack_depth_ - 1];
  members.clear();
  // Keys copied at this level go after those of the levels around it.
  const size_t key_buffer_start = key_buffer_.size();

  Token token = GetNextToken();
  while (token != OBJECT_END) {
    if (!ConsumeMember(token, &members))
      return false;
    token = GetNextToken();
    if (!ConsumeSeparator(OBJECT_END, &token))
      return false;
  }
  ConsumeChar();  // "}"

  StoreMembersSorted(&members, dict);
  members.clear();
  key_buffer_.resize(key_buffer_start);
  return true;
}

// Called for every member: inlined, as the loop it came from was.
[[gnu::always_inline]] inline bool JSONParser::ConsumeMember(
    Token token,
    std::vector<Member>* members) {
  if (token != STRING) {
    ReportError(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, 0);
    return false;
  }

  StringPiece key;
  if (!ConsumeStringRaw(&key))
    return false;
  Member member;
  member.key_length = static_cast<uint32_t>(key.size());
  // A view into the input never starts at the buffer.
  member.key_in_buffer = key.data() == string_buffer_.data();
  if (member.key_in_buffer) {
    // The string buffer serves the next string, the value's perhaps.
    member.key = nullptr;
    member.key_offset = static_cast<uint32_t>(key_buffer_.size());
    key_buffer_.append(key.data(), key.size());
  } else {
    member.key = key.data();
    member.key_offset = 0;
  }

  token = GetNextToken();
  if (token != OBJECT_PAIR_SEPARATOR) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
    return false;
  }
  ConsumeChar();  // ":"

  if (!ParseToken(GetNextToken(), [&member](auto&&... args) {
        member.value =
            std::make_unique<Value>(std::forward<decltype(args)>(args)...);
      })) {
    return false;
  }
  members->push_back(std::move(member));
  return true;
}

[[gnu::always_inline]] inline bool JSONParser::ConsumeSeparator(Token end,
                                                                Token* token) {
  if (*token == LIST_SEPARATOR) {
    ConsumeChar();
    *token = GetNextToken();
    if (*token == end && !(options_ & JSON_ALLOW_TRAILING_COMMAS)) {
      ReportError(JSONReader::JSON_TRAILING_COMMA, 0);
      return false;
    }
  } else if (*token != end) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
    return false;
  }
  return true;
}

void JSONParser::StoreMembersSorted(std::vector<Member>* members_in,
                                    Value::DictStorage* dict) {
  std::vector<Member>& members = *members_in;
  // Sorted by key, stably, so that equal keys keep their input order; of
  // each run of equal keys the last one read wins. That is the map's
  // construction from the reversed sequence, done without its scratch
  // buffer and without moving the entries about: only their keys are
  // sorted. The key buffer is done growing for this level, so the copied
  // keys can be addressed.
  std::vector<SortKey>& order = order_scratch_;
  const size_t count = members.size();
  // Only grown: the first `count` entries are written below.
  if (order.size() < count)
    order.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    Member& member = members[i];
    if (member.key_in_buffer)
      member.key = key_buffer_.data() + member.key_offset;
    const char* const limit = member.key_in_buffer
                                  ? key_buffer_.data() + key_buffer_.size()
                                  : input_.data() + input_.size();
    order[i] = {KeyPrefix(member.key, member.key_length, limit), i};
  }
  auto key_of = [&members](const SortKey& entry) {
    const Member& member = members[entry.member];
    return StringPiece(member.key, member.key_length);
  };
  // A prefix that differs decides: a shorter key's missing bytes count as
  // zeros, which order it before any longer key it is a prefix of unless
  // the longer one goes on with zeros, and then the prefixes are equal.
  auto less = [&key_of](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix)
      return a.prefix < b.prefix;
    return KeyLess(key_of(a), key_of(b));
  };
  if (count <= kInsertionSortLimit) {
    for (size_t i = 1; i < count; ++i) {
      const SortKey moving = order[i];
      size_t j = i;
      for (; j > 0 && less(moving, order[j - 1]); --j)
        order[j] = order[j - 1];
      order[j] = moving;
    }
  } else {
    std::stable_sort(order.begin(), order.begin() + count, less);
  }

  dict->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Sorted, so equal keys are neighbours, and not less means equal.
    if (i + 1 < count && !less(order[i], order[i + 1]))
      continue;
    // Ascending keys with the end as hint: a plain append, and the key's
    // string is made once, in its entry.
    dict->try_emplace(dict->end(), NewKey{key_of(order[i])},
                      std::move(members[order[i].member].value));
  }
}

bool JSONParser::ConsumeList(Value::ListStorage* list) {
  ConsumeChar();  // "["

  StackMarker depth_check(max_depth_, &stack_depth_);
  if (depth_check.IsTooDeep()) {
    ReportError(JSONReader::JSON_TOO_MUCH_NESTING, -1);
    return false;
  }

  Value::ListStorage& elements = element_scratch_[stack_depth_ - 1];
  elements.clear();

  Token token = GetNextToken();
  while (token != ARRAY_END) {
    if (!ParseToken(token, [&elements](auto&&... args) {
          elements.emplace_back(std::forward<decltype(args)>(args)...);
        })) {
      return false;
    }

    token = GetNextToken();
    if (!ConsumeSeparator(ARRAY_END, &token))
      return false;
  }
  ConsumeChar();  // "]"

  if (elements.size() >= kHandOverLimit &&
      elements.size() >= elements.capacity() / 2) {
    // A long list takes the gathering storage over as it is, some slack
    // and all. A copy would need a second block of that size beside it;
    // once the first is freed, the hole it leaves among the tree's small
    // blocks makes the allocator sweep its free lists on many of the frees
    // that destroy the tree.
    *list = std::move(elements);
    elements = Value::ListStorage();
    return true;
  }
  // Built at its exact size; the gathering storage stays with the level.
  list->reserve(elements.size());
  for (Value& element : elements)
    list->emplace_back(std::move(element));
  elements.clear();
  return true;
}

bool JSONParser::ConsumeStringFrom(int32_t special, StringPiece* out) {
  const char* const data = input_.data();
  const int32_t length = static_cast<int32_t>(input_.length());
  StringBuilder string(data + index_, &string_buffer_);
  // The input bytes not yet handed to the builder start here.
  int32_t run_start = index_;
  // The plain text before the first special byte needs no second look.
  index_ = special;

  while (true) {
    index_ = static_cast<int32_t>(FindSpecialStringByte(
        data, static_cast<size_t>(index_), static_cast<size_t>(length)));
    if (index_ >= length)
      break;
    const unsigned char c = static_cast<unsigned char>(data[index_]);

    if (c == '"') {
      string.AppendRun(data + run_start, index_ - run_start);
      ConsumeChar();
      *out = string.AsStringPiece();
      return true;
    }

    if (c == '\n' || c == '\r') {
      // Kept like any other character; only the line count notes it.
      CountLineBreak();
      ++index_;
      continue;
    }

    if (c >= 0x80) {
      if (!ConsumeNonASCIICharacter(&string, &run_start))
        return false;
      continue;
    }

    if (c != '\\') {
      // A raw control character: accepted.
      ++index_;
      continue;
    }

    string.AppendRun(data + run_start, index_ - run_start);
    if (!ConsumeEscapeSequence(&string))
      return false;
    run_start = index_;
  }

  ReportError(JSONReader::JSON_SYNTAX_ERROR, -1);
  return false;
}

// Past a byte above ASCII: valid UTF-8 stays in the run being read; an
// invalid sequence is an error, or the replacement character when asked.
// This and the escapes below run for every such byte: they are inlined into
// the string loop, as the code they came from was.
[[gnu::always_inline]] inline bool JSONParser::ConsumeNonASCIICharacter(
    StringBuilder* string,
    int32_t* run_start) {
  const char* const data = input_.data();
  const internal::UTF8Step step =
      internal::DecodeUTF8(reinterpret_cast<const uint8_t*>(data),
                           input_.length(), static_cast<size_t>(index_));
  if (IsValidCodepoint(step.code_point)) {
    // Valid UTF-8 is taken over as it stands.
    index_ += static_cast<int32_t>(step.length);
    return true;
  }
  // Decoding failed at the last byte it consumed.
  const int32_t char_start = index_;
  index_ += static_cast<int32_t>(step.length) - 1;
  if (!(options_ & JSON_REPLACE_INVALID_CHARACTERS)) {
    ReportError(JSONReader::JSON_UNSUPPORTED_ENCODING, 0);
    return false;
  }
  string->AppendRun(data + *run_start, char_start - *run_start);
  string->Append(kUnicodeReplacementPoint);
  ++index_;
  *run_start = index_;
  return true;
}

// At a backslash: appends what the escape sequence stands for.
[[gnu::always_inline]] inline bool JSONParser::ConsumeEscapeSequence(
    StringBuilder* string) {
  const char* const data = input_.data();
  if (!HasRemaining(2)) {
    ReportError(JSONReader::JSON_INVALID_ESCAPE, -1);
    return false;
  }
  const char escape = data[index_ + 1];
  index_ += 2;
  // One append after the switch: a single site the compiler inlines.
  uint32_t code_point;
  switch (escape) {
    case '"':
    case '/':
    case '\\':
      code_point = static_cast<uint32_t>(escape);
      break;
    case 'b':
      code_point = '\b';
      break;
    case 'f':
      code_point = '\f';
      break;
    case 'n':
      code_point = '\n';
      break;
    case 'r':
      code_point = '\r';
      break;
    case 't':
      code_point = '\t';
      break;
    case 'v':
      code_point = '\v';
      break;
    case 'x': {
      if (!HasRemaining(2)) {
        ReportError(JSONReader::JSON_INVALID_ESCAPE, -3);
        return false;
      }
      const bool ok = ReadHex(data + index_, 2, &code_point);
      index_ += 2;
      if (!ok) {
        ReportError(JSONReader::JSON_INVALID_ESCAPE, -3);
        return false;
      }
      break;
    }
    case 'u':
      if (!DecodeUTF16(&code_point)) {
        ReportError(JSONReader::JSON_INVALID_ESCAPE, -1);
        return false;
      }
      break;
    default:
      ReportError(JSONReader::JSON_INVALID_ESCAPE, -1);
      return false;
  }
  string->Append(code_point);
  return true;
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

template <typename Emplace>
[[gnu::always_inline]] inline bool JSONParser::ConsumeNumber(
    Emplace&& emplace) {
  const int32_t start = index_;
  NumberParts parts;
  if (!ReadNumberParts(&parts) || !NumberEndsWell())
    return false;
  if (EmplaceExactNumber(parts, emplace))
    return true;

  // The rest goes through the full conversions.
  const StringPiece number(input_.data() + start,
                           static_cast<size_t>(index_ - start));
  int int_value;
  if (parts.integral() && StringToInt(number, &int_value)) {
    emplace(int_value);
    return true;
  }
  double double_value;
  if (StringToDouble(number, &double_value) && std::isfinite(double_value)) {
    emplace(double_value);
    return true;
  }
  ReportError(JSONReader::JSON_UNREPRESENTABLE_NUMBER, 0);
  return false;
}

// Called for every number: inlined, as the body it came from was.
[[gnu::always_inline]] inline bool JSONParser::ReadNumberParts(
    NumberParts* parts) {
  const char* const data = input_.data();
  const int32_t length = static_cast<int32_t>(input_.length());

  parts->negative = data[index_] == '-';
  if (parts->negative)
    ConsumeChar();
  if (!ReadInt(false, &parts->int_part, &parts->int_digits)) {
    ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
    return false;
  }

  parts->significand = parts->int_part;
  if (index_ < length && data[index_] == '.') {
    ConsumeChar();
    // Carries on from the integer part's digits: the significand of all
    // the digits, meaningful while there are at most 19 of them.
    const int32_t fraction_start = index_;
    index_ = static_cast<int32_t>(
        AccumulateDigits(data + index_, data + length, &parts->significand) -
        data);
    parts->fraction_digits = index_ - fraction_start;
    if (parts->fraction_digits == 0) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return false;
    }
  }

  if (index_ < length && (data[index_] == 'e' || data[index_] == 'E')) {
    ConsumeChar();
    parts->has_exponent = true;
    if (index_ < length && (data[index_] == '-' || data[index_] == '+')) {
      parts->exponent_negative = data[index_] == '-';
      ConsumeChar();
    }
    if (!ReadInt(true, &parts->exponent, &parts->exponent_digits)) {
      ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
      return false;
    }
  }
  return true;
}

// Only a separator, a closing bracket or the end may follow. The look ahead
// leaves no trace: the line breaks it skips are counted once, when the next
// token is taken for real.
[[gnu::always_inline]] inline bool JSONParser::NumberEndsWell() {
  const char* const data = input_.data();
  const int32_t length = static_cast<int32_t>(input_.length());
  if (index_ >= length || data[index_] == ',' || data[index_] == '}' ||
      data[index_] == ']') {
    return true;
  }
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
      return false;
  }
  index_ = end;
  line_number_ = line_number;
  index_last_line_ = index_last_line;
  return true;
}

template <typename Emplace>
bool JSONParser::EmplaceExactNumber(const NumberParts& parts,
                                    Emplace&& emplace) {
  if (parts.integral()) {
    // Ten digits fit an int up to its limits, which are where StringToInt
    // draws the line between an INTEGER and a DOUBLE; the int is built here
    // with the result it would give.
    const uint64_t int_limit =
        uint64_t{std::numeric_limits<int>::max()} + (parts.negative ? 1 : 0);
    if (parts.int_digits <= 10 && parts.int_part <= int_limit) {
      const int64_t value = static_cast<int64_t>(parts.int_part);
      emplace(static_cast<int>(parts.negative ? -value : value));
      return true;
    }
    // Every integer up to 2^53 is a double of its own.
    if (parts.int_digits <= 19 && parts.int_part <= (uint64_t{1} << 53)) {
      const double value = static_cast<double>(parts.int_part);
      emplace(parts.negative ? -value : value);
      return true;
    }
    return false;
  }
  if (parts.int_digits + parts.fraction_digits > 19 ||
      parts.exponent_digits > 3) {
    return false;
  }
  // A significand of at most 2^53 and a power of ten of at most 22 are both
  // exact doubles, so one multiplication or division rounds correctly: the
  // value the full conversion would give, without it.
  int64_t scale = static_cast<int64_t>(parts.exponent);
  if (parts.exponent_negative)
    scale = -scale;
  scale -= parts.fraction_digits;
  static constexpr double kExactPowersOfTen[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (parts.significand > (uint64_t{1} << 53) || scale < -22 || scale > 22)
    return false;
  double value = static_cast<double>(parts.significand);
  value = scale >= 0 ? value * kExactPowersOfTen[scale]
                     : value / kExactPowersOfTen[-scale];
  emplace(parts.negative ? -value : value);
  return true;
}

bool JSONParser::ReadInt(bool allow_leading_zeros,
                         uint64_t* value,
                         int32_t* digits) {
  const char* const data = input_.data();
  const int32_t start = index_;
  uint64_t accumulated = 0;
  index_ = static_cast<int32_t>(
      AccumulateDigits(data + index_, data + input_.length(), &accumulated) -
      data);
  *value = accumulated;
  *digits = index_ - start;
  if (*digits == 0)
    return false;
  return allow_leading_zeros || *digits == 1 || data[start] != '0';
}

template <typename Emplace>
bool JSONParser::ConsumeLiteral(Emplace&& emplace) {
  // Compared with fixed lengths, which compile to a load and a compare.
  const char* const rest = input_.data() + index_;
  if (HasRemaining(4) && memcmp(rest, "true", 4) == 0) {
    index_ += 4;
    emplace(true);
    return true;
  }
  if (HasRemaining(5) && memcmp(rest, "false", 5) == 0) {
    index_ += 5;
    emplace(false);
    return true;
  }
  if (HasRemaining(4) && memcmp(rest, "null", 4) == 0) {
    index_ += 4;
    emplace();
    return true;
  }
  ReportError(JSONReader::JSON_SYNTAX_ERROR, 0);
  return false;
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
