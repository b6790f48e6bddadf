// JSONParser: the recursive-descent parser behind JSONReader. Use
// JSONReader; this header is for the reader and the parser's own tests.
//
// The input is never copied: strings stay views into it until an escape or
// a replacement character forces a private copy, and dictionary members are
// gathered in input order and sorted once. Recursion is bounded by the
// maximum depth.
#ifndef BASE_JSON_JSON_PARSER_H_
#define BASE_JSON_JSON_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/json/json_common.h"
#include "base/json/json_reader.h"
#include "base/strings/string_piece.h"
#include "base/values.h"

namespace base {
namespace internal {

class JSONParser {
 public:
  JSONParser(int options, size_t max_depth = kAbsoluteMaxDepth);
  JSONParser(const JSONParser&) = delete;
  JSONParser& operator=(const JSONParser&) = delete;
  ~JSONParser();

  // Parses one root value. The input must stay alive and unchanged during
  // the call. Every call starts afresh.
  std::optional<Value> Parse(StringPiece input);

  // The first error of the last Parse, or JSON_NO_ERROR with line and
  // column 0.
  JSONReader::JsonParseError error_code() const;
  int error_line() const;
  int error_column() const;
  std::string GetErrorMessage() const;

  // "Line: L, column: C, description", or the description alone when both
  // numbers are 0.
  static std::string FormatErrorMessage(int line,
                                        int column,
                                        const std::string& description);

 private:
  enum Token {
    OBJECT_BEGIN,           // {
    OBJECT_END,             // }
    ARRAY_BEGIN,            // [
    ARRAY_END,              // ]
    STRING,                 // "
    NUMBER,                 // - or a digit
    BOOL_TRUE,              // t
    BOOL_FALSE,             // f
    NULL_TOKEN,             // n
    LIST_SEPARATOR,         // ,
    OBJECT_PAIR_SEPARATOR,  // :
    END_OF_INPUT,
    INVALID_TOKEN,
  };

  // A string under construction: a view into the input as long as it
  // matches the input byte for byte, then a private copy in a buffer that
  // the parser reuses from string to string.
  class StringBuilder {
   public:
    StringBuilder(const char* pos, std::string* buffer);
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder();

    // Appends `length` input bytes starting at `run`. Both appends run
    // for every piece of a string that is not plain text: inlined.
    void AppendRun(const char* run, size_t length) {
      if (!copied_ && run == pos_ + length_) {
        length_ += length;
        return;
      }
      Convert();
      buffer_->append(run, length);
    }
    // Appends a code point that is not in the input as it stands.
    void Append(uint32_t code_point) {
      Convert();
      if (code_point < 0x80)
        buffer_->push_back(static_cast<char>(code_point));
      else
        AppendEncoded(code_point);
    }
    // The text: valid until the buffer is next used.
    StringPiece AsStringPiece() const {
      return copied_ ? StringPiece(*buffer_) : StringPiece(pos_, length_);
    }

   private:
    void Convert() {
      if (!copied_)
        CopyInput();
    }
    void CopyInput();
    // The UTF-8 form of a code point of U+0080 or above.
    void AppendEncoded(uint32_t code_point);

    const char* const pos_;
    size_t length_ = 0;
    std::string* const buffer_;
    bool copied_ = false;
  };

  // The token each byte begins: the bytes of blanks and "/" are 0xFF, to be
  // looked at more closely.
  static const std::array<uint8_t, 256> kTokenOfByte;

  // Raises the nesting count for the life of one container.
  class StackMarker {
   public:
    StackMarker(size_t max_depth, size_t* depth);
    StackMarker(const StackMarker&) = delete;
    StackMarker& operator=(const StackMarker&) = delete;
    ~StackMarker();
    bool IsTooDeep() const;

   private:
    const size_t max_depth_;
    size_t* const depth_;
  };

  // Skips blanks and comments, then classifies the next byte without
  // consuming it.
  Token GetNextToken();
  Token GetNextTokenAfterBlanks();
  void EatWhitespaceAndComments();
  // At a "/": skips one comment; false, consuming nothing, when the "/"
  // does not start one.
  bool EatComment();

  // Each parser of a value hands what it read to `emplace`, which builds
  // the Value from it where it is to live: at the end of a list, in a
  // member's heap slot, in the root. So no value is built only to be moved.
  template <typename Emplace>
  bool ParseToken(Token token, Emplace&& emplace);
  // After "{" and "[": the storage, ready to be handed to a Value.
  bool ConsumeDictionary(Value::DictStorage* dict);
  bool ConsumeList(Value::ListStorage* list);
  // At `token`, which must start a key: the key, ":" and the value, added
  // to `members`.
  struct Member;
  bool ConsumeMember(Token token, std::vector<Member>* members);
  // After a member or an element, at `*token`: a "," (then `*token` is the
  // token after it, which must not be `end` unless trailing commas are
  // allowed) or `end`.
  bool ConsumeSeparator(Token end, Token* token);
  // The members, sorted by key (the last of equal keys wins), into `dict`.
  void StoreMembersSorted(std::vector<Member>* members,
                          Value::DictStorage* dict);
  // At the opening quotation mark: the string's text into `out`, which may
  // view the input or string_buffer_.
  bool ConsumeStringRaw(StringPiece* out);
  // The rest of a string whose first byte past plain text, at `special`,
  // is a backslash, a control character, a byte above ASCII or the end of
  // the input.
  bool ConsumeStringFrom(int32_t special, StringPiece* out);
  // The pieces of a string that are not plain text: at a byte above ASCII,
  // and at a backslash.
  bool ConsumeNonASCIICharacter(StringBuilder* string, int32_t* run_start);
  bool ConsumeEscapeSequence(StringBuilder* string);
  // After "\u": the code point of one escape or surrogate pair of escapes.
  bool DecodeUTF16(uint32_t* out_code_point);
  // A number: its syntax read into parts, the check of what follows it,
  // then the value, exactly where that is cheap, else by the full
  // conversions.
  struct NumberParts {
    bool integral() const { return fraction_digits == 0 && !has_exponent; }

    bool negative = false;
    uint64_t int_part = 0;
    int32_t int_digits = 0;
    // The integer and fraction digits together.
    uint64_t significand = 0;
    int32_t fraction_digits = 0;
    bool has_exponent = false;
    bool exponent_negative = false;
    uint64_t exponent = 0;
    int32_t exponent_digits = 0;
  };
  template <typename Emplace>
  bool ConsumeNumber(Emplace&& emplace);
  bool ReadNumberParts(NumberParts* parts);
  bool NumberEndsWell();
  // False, emplacing nothing, when the value needs the full conversions.
  template <typename Emplace>
  bool EmplaceExactNumber(const NumberParts& parts, Emplace&& emplace);
  // Reads a run of digits from the read position, accumulating them into
  // `value` (which wraps past 19 digits; the caller looks at the count);
  // false when there is none or, unless allowed, when it has a leading zero.
  bool ReadInt(bool allow_leading_zeros, uint64_t* value, int32_t* digits);
  template <typename Emplace>
  bool ConsumeLiteral(Emplace&& emplace);

  // The byte at the read position, or nothing at the end.
  std::optional<char> PeekChar() const {
    if (index_ >= static_cast<int32_t>(input_.length()))
      return std::nullopt;
    return input_.data()[index_];
  }
  // Steps past the byte at the read position, which must exist.
  void ConsumeChar() {
    CHECK(index_ < static_cast<int32_t>(input_.length()));
    ++index_;
  }
  // Counts the line break at the read position (CR, or LF not after CR).
  void CountLineBreak();
  bool HasRemaining(size_t count) const;

  // Records the first error, its column taken at the read position plus
  // `column_adjust`.
  void ReportError(JSONReader::JsonParseError code, int column_adjust);

  const int options_;
  const size_t max_depth_;
  StringPiece input_;
  // The next unread byte. Inputs are below 2^31 bytes, so it fits.
  int32_t index_ = 0;
  size_t stack_depth_ = 0;
  int line_number_ = 1;
  // The position of the last line break, -1 before the first.
  int index_last_line_ = -1;
  JSONReader::JsonParseError error_code_ = JSONReader::JSON_NO_ERROR;
  int error_line_ = 0;
  int error_column_ = 0;

  // A member read but not yet in its dictionary. The key is a view into
  // the input, or sits in key_buffer_ at `key_offset` when it had to be
  // copied (its address is taken only once the buffer stops growing).
  struct Member {
    const char* key;
    uint32_t key_offset;
    uint32_t key_length;
    bool key_in_buffer;
    std::unique_ptr<Value> value;
  };

  // Where the members and elements of the containers being read gather,
  // one slot per nesting level (a level holds one container at a time).
  // Reused from container to container, so gathering costs no growth; the
  // finished container is then built at its exact size.
  std::vector<std::vector<Member>> member_scratch_;
  std::vector<Value::ListStorage> element_scratch_;
  // The members' keys while a dictionary is sorted.
  struct SortKey;
  std::vector<SortKey> order_scratch_;
  // The copied keys of the dictionaries being read, innermost last.
  std::string key_buffer_;
  // The text of the string being read, once it differs from the input.
  std::string string_buffer_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_JSON_JSON_PARSER_H_
