#include "base/json/json_writer.h"

#include <stdint.h>

#include <cmath>

#include "base/check.h"
#include "base/json/string_escape.h"
#include "base/strings/string_number_conversions.h"
#include "base/values.h"

namespace base {

namespace {

constexpr char kPrettyPrintLineEnding[] = "\n";
constexpr size_t kIndentWidth = 3;

// The text of a double that reads back as a double: the shortest form with
// ".0" added when it would otherwise look like an integer, and a leading
// zero before a bare decimal point.
void AppendDouble(double value, std::string* json) {
  std::string real = NumberToString(value);
  if (real.find_first_of(".eE") == std::string::npos)
    real.append(".0");
  if (real[0] == '.')
    real.insert(0, 1, '0');
  else if (real.length() > 1 && real[0] == '-' && real[1] == '.')
    real.insert(1, 1, '0');
  json->append(real);
}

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

  JSONWriter writer(options, json, max_depth);
  bool result = writer.BuildJSONString(node, 0U);

  if (options & OPTIONS_PRETTY_PRINT)
    json->append(kPrettyPrintLineEnding);

  return result;
}

JSONWriter::JSONWriter(int options, std::string* json, size_t max_depth)
    : omit_binary_values_(!!(options & OPTIONS_OMIT_BINARY_VALUES)),
      omit_double_type_preservation_(
          !!(options & OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION)),
      pretty_print_(!!(options & OPTIONS_PRETTY_PRINT)),
      json_string_(json),
      max_depth_(max_depth) {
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
      json_string_->append("null");
      break;

    case Value::Type::BOOLEAN:
      json_string_->append(node.GetBool() ? "true" : "false");
      break;

    case Value::Type::INTEGER:
      json_string_->append(NumberToString(node.GetInt()));
      break;

    case Value::Type::DOUBLE: {
      const double value = node.GetDouble();
      // 2^63 itself is not in range: it would overflow the conversion.
      if (omit_double_type_preservation_ && value >= -0x1p63 &&
          value < 0x1p63 && std::floor(value) == value) {
        json_string_->append(NumberToString(static_cast<int64_t>(value)));
      } else {
        AppendDouble(value, json_string_);
      }
      break;
    }

    case Value::Type::STRING:
      // A replaced character still makes valid text: not a failure.
      EscapeJSONString(node.GetString(), true, json_string_);
      break;

    case Value::Type::BINARY:
      // JSON has no form for bytes.
      result = omit_binary_values_;
      break;

    case Value::Type::DICTIONARY: {
      json_string_->push_back('{');
      if (pretty_print_)
        json_string_->append(kPrettyPrintLineEnding);

      bool first_value_has_been_output = false;
      for (const auto item : node.DictItems()) {
        const std::string& key = item.first;
        const Value& value = item.second;
        if (omit_binary_values_ && value.is_blob())
          continue;

        if (first_value_has_been_output) {
          json_string_->push_back(',');
          if (pretty_print_)
            json_string_->append(kPrettyPrintLineEnding);
        }

        if (pretty_print_)
          IndentLine(depth + 1U);

        EscapeJSONString(key, true, json_string_);
        json_string_->push_back(':');
        if (pretty_print_)
          json_string_->push_back(' ');

        // Carry on after a failure: the caller discards the text anyway,
        // and the result must still say false.
        if (!BuildJSONString(value, depth + 1U))
          result = false;

        first_value_has_been_output = true;
      }

      if (pretty_print_) {
        json_string_->append(kPrettyPrintLineEnding);
        IndentLine(depth);
      }

      json_string_->push_back('}');
      break;
    }

    case Value::Type::LIST: {
      json_string_->push_back('[');
      if (pretty_print_)
        json_string_->push_back(' ');

      bool first_value_has_been_output = false;
      for (const Value& value : node.GetList()) {
        if (omit_binary_values_ && value.is_blob())
          continue;

        if (first_value_has_been_output) {
          json_string_->push_back(',');
          if (pretty_print_)
            json_string_->push_back(' ');
        }

        // Elements keep the list's own indentation.
        if (!BuildJSONString(value, depth))
          result = false;

        first_value_has_been_output = true;
      }

      if (pretty_print_)
        json_string_->push_back(' ');
      json_string_->push_back(']');
      break;
    }

    default:
      CHECK(false);
  }

  --stack_depth_;
  return result;
}

void JSONWriter::IndentLine(size_t depth) {
  json_string_->append(depth * kIndentWidth, ' ');
}

}  // namespace base
