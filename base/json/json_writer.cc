#include "base/json/json_writer.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "base/json/string_escape_internal.h"
#include "base/strings/string_number_conversions.h"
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

    case Value::Type::INTEGER:
      output_.Append(NumberToString(node.GetInt()));
      break;

    case Value::Type::DOUBLE: {
      const double value = node.GetDouble();
      // 2^63 itself is not in range: it would overflow the conversion.
      if (omit_double_type_preservation_ && value >= -0x1p63 &&
          value < 0x1p63 && std::floor(value) == value) {
        output_.Append(NumberToString(static_cast<int64_t>(value)));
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

    case Value::Type::DICTIONARY: {
      output_.Push('{');
      if (pretty_print_)
        output_.Push(kPrettyPrintLineEnding);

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

        // Carry on after a failure: the caller discards the text anyway,
        // and the result must still say false.
        if (!BuildJSONString(value, depth + 1U))
          result = false;

        first_value_has_been_output = true;
      }

      if (pretty_print_) {
        output_.Push(kPrettyPrintLineEnding);
        IndentLine(depth);
      }

      output_.Push('}');
      break;
    }

    case Value::Type::LIST: {
      output_.Push('[');
      if (pretty_print_)
        output_.Push(' ');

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
      break;
    }

    default:
      CHECK(false);
  }

  --stack_depth_;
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
  std::string real = NumberToString(value);
  if (std::none_of(real.begin(), real.end(),
                   [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
    real.append(".0");
  }
  if (real[0] == '.')
    real.insert(0, 1, '0');
  else if (real.length() > 1 && real[0] == '-' && real[1] == '.')
    real.insert(1, 1, '0');
  output_.Append(real);
}

// OutputBuffer

JSONWriter::OutputBuffer::OutputBuffer(std::string* out)
    : out_(out), data_(out->data()), used_(out->size()), size_(out->size()) {}

JSONWriter::OutputBuffer::~OutputBuffer() {
  Finish();
}

void JSONWriter::OutputBuffer::Append(const char* text, size_t length) {
  if (size_ - used_ < length)
    Grow(length);
  // Most pieces are a few bytes, which a loop copies faster than a call.
  if (length <= 16) {
    for (size_t i = 0; i < length; ++i)
      data_[used_ + i] = text[i];
  } else {
    memcpy(data_ + used_, text, length);
  }
  used_ += length;
}

void JSONWriter::OutputBuffer::Finish() {
  out_->resize(used_);
  size_ = used_;
  data_ = out_->data();
}

void JSONWriter::OutputBuffer::Grow(size_t needed) {
  // At least the capacity the string already has, and doubling beyond it.
  const size_t new_size =
      std::max({used_ + needed, 2 * size_, out_->capacity()});
  out_->resize(new_size);
  data_ = out_->data();
  size_ = new_size;
}

}  // namespace base
