#include "base/json/json_writer.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "base/json/string_escape_internal.h"
#include "base/strings/string_number_conversions_internal.h"
#include "base/strings/string_piece.h"
#include "base/values.h"

namespace base {

namespace {

constexpr char kPrettyPrintLineEnding = '\n';
constexpr size_t kIndentWidth = 3;

}  // namespace

// static
bool JSONWriter::Write(const Value& node, std::string* json, size_t max_depth) {
  return WriteWithOptions(node, 0, json, max_depth);
}

// static
bool JSONWriter::WriteWithOptions(const Value& node,
                                  int options,
                                  std::string* json,
                                  size_t max_depth) {
  json->clear();
  // Small documents then need no growth at all.
  json->reserve(1024);

  bool result;
  {
    JSONWriter writer(options, json, max_depth);
    result = writer.BuildJSONString(node, 0U);
  }

  if (options & OPTIONS_PRETTY_PRINT)
    json->push_back(kPrettyPrintLineEnding);

  return result;
}

JSONWriter::JSONWriter(int options, std::string* json, size_t max_depth)
    : omit_binary_values_(!!(options & OPTIONS_OMIT_BINARY_VALUES)),
      omit_double_type_preservation_(
          !!(options & OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION)),
      pretty_print_(!!(options & OPTIONS_PRETTY_PRINT)),
      json_string_(json),
      max_depth_(max_depth),
      output_(json) {
  CHECK_LE(max_depth, internal::kAbsoluteMaxDepth);
}

bool JSONWriter::BuildJSONString(const Value& node, size_t depth) {
  // The root counts as the first level.
  if (++stack_depth_ >= max_depth_) {
    --stack_depth_;
    return false;
  }

  bool result = true;
  switch (node.type()) {
    case Value::Type::NONE:
      output_.Append("null", 4);
      break;

    case Value::Type::BOOLEAN:
      if (node.GetBool())
        output_.Append("true", 4);
      else
        output_.Append("false", 5);
      break;

    case Value::Type::INTEGER: {
      internal::NumberBuffer buffer;
      const StringPiece text = internal::FormatNumber(node.GetInt(), &buffer);
      output_.Append(text.data(), text.size());
      break;
    }

    case Value::Type::DOUBLE: {
      const double value = node.GetDouble();
      // 2^63 itself is not in range: it would overflow the conversion.
      if (omit_double_type_preservation_ && value >= -0x1p63 &&
          value < 0x1p63 && std::floor(value) == value) {
        internal::NumberBuffer buffer;
        const StringPiece text =
            internal::FormatNumber(static_cast<int64_t>(value), &buffer);
        output_.Append(text.data(), text.size());
      } else {
        AppendDouble(value);
      }
      break;
    }

    case Value::Type::STRING:
      // A replaced character still makes valid text: not a failure.
      internal::EscapeJSONStringTo(node.GetString().data(),
                                   node.GetString().size(), true, output_);
      break;

    case Value::Type::BINARY:
      // JSON has no form for bytes.
      result = omit_binary_values_;
      break;

    case Value::Type::DICTIONARY:
      result = BuildDictionary(node, depth);
      break;

    case Value::Type::LIST:
      result = BuildList(node, depth);
      break;

    default:
      CHECK(false);
  }

  --stack_depth_;
  return result;
}

// The two container writers are inlined into BuildJSONString: the split is
// for the reader, and a call per container cost the writer 2% more
// instructions.
[[gnu::always_inline]] inline bool JSONWriter::BuildDictionary(
    const Value& node,
    size_t depth) {
  output_.Push('{');
  if (pretty_print_)
    output_.Push(kPrettyPrintLineEnding);

  bool result = true;
  bool first_value_has_been_output = false;
  for (const auto item : node.DictItems()) {
    const std::string& key = item.first;
    const Value& value = item.second;
    if (omit_binary_values_ && value.is_blob())
      continue;

    if (first_value_has_been_output) {
      output_.Push(',');
      if (pretty_print_)
        output_.Push(kPrettyPrintLineEnding);
    }

    if (pretty_print_)
      IndentLine(depth + 1U);

    internal::EscapeJSONStringTo(key.data(), key.size(), true, output_);
    output_.Push(':');
    if (pretty_print_)
      output_.Push(' ');

    // Carry on after a failure: the caller discards the text anyway, and
    // the result must still say false.
    if (!BuildJSONString(value, depth + 1U))
      result = false;

    first_value_has_been_output = true;
  }

  if (pretty_print_) {
    output_.Push(kPrettyPrintLineEnding);
    IndentLine(depth);
  }

  output_.Push('}');
  return result;
}

[[gnu::always_inline]] inline bool JSONWriter::BuildList(const Value& node,
                                                         size_t depth) {
  output_.Push('[');
  if (pretty_print_)
    output_.Push(' ');

  bool result = true;
  bool first_value_has_been_output = false;
  for (const Value& value : node.GetList()) {
    if (omit_binary_values_ && value.is_blob())
      continue;

    if (first_value_has_been_output) {
      output_.Push(',');
      if (pretty_print_)
        output_.Push(' ');
    }

    // Elements keep the list's own indentation.
    if (!BuildJSONString(value, depth))
      result = false;

    first_value_has_been_output = true;
  }

  if (pretty_print_)
    output_.Push(' ');
  output_.Push(']');
  return result;
}

void JSONWriter::IndentLine(size_t depth) {
  for (size_t i = 0; i < depth * kIndentWidth; ++i)
    output_.Push(' ');
}

// The text of a double that reads back as a double: the shortest form with
// ".0" added when it would otherwise look like an integer, and a leading
// zero before a bare decimal point.
void JSONWriter::AppendDouble(double value) {
  internal::NumberBuffer buffer;
  const StringPiece real = internal::FormatNumber(value, &buffer);
  // The number, a zero that may go in front of it and the ".0" after it.
  char text[sizeof(buffer.data) + 3];
  char* const digits = text + 1;
  memcpy(digits, real.data(), real.size());
  size_t length = real.size();
  if (std::none_of(real.begin(), real.end(),
                   [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
    digits[length++] = '.';
    digits[length++] = '0';
  }
  if (digits[0] == '.') {
    text[0] = '0';
    output_.Append(text, length + 1);
  } else if (length > 1 && digits[0] == '-' && digits[1] == '.') {
    text[0] = '-';
    digits[0] = '0';
    output_.Append(text, length + 1);
  } else {
    output_.Append(digits, length);
  }
}

// OutputBuffer

JSONWriter::OutputBuffer::OutputBuffer(std::string* out) : out_(out) {}

JSONWriter::OutputBuffer::~OutputBuffer() {
  Flush();
}

void JSONWriter::OutputBuffer::Flush() {
  out_->append(block_, used_);
  used_ = 0;
}

}  // namespace base
