/*
 * Wraps JSONWriter and JSONReader behind objects that hold their settings: the serializer writes a
 * Value into the caller's string, the deserializer parses the text it was given. Both public
 * serializing methods meet in SerializeInternal, which turns the settings into writer options.
 */
#include "base/json/json_string_value_serializer.h"

#include "base/json/json_common.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"

namespace base {

// The pointer is kept, so the string must live until the last serializing call; null makes each
// such call return false.
JSONStringValueSerializer::JSONStringValueSerializer(std::string* json_string)
    : json_string_(json_string) {}

JSONStringValueSerializer::~JSONStringValueSerializer() = default;

bool JSONStringValueSerializer::Serialize(const Value& root) {
  return SerializeInternal(root, false);
}

bool JSONStringValueSerializer::SerializeAndOmitBinaryValues(
    const Value& root) {
  return SerializeInternal(root, true);
}

bool JSONStringValueSerializer::SerializeInternal(const Value& root,
                                                  bool omit_binary_values) {
  if (!json_string_)
    return false;

  int options = 0;
  if (omit_binary_values)
    options |= JSONWriter::OPTIONS_OMIT_BINARY_VALUES;
  if (pretty_print_)
    options |= JSONWriter::OPTIONS_PRETTY_PRINT;

  return JSONWriter::WriteWithOptions(root, options, json_string_,
                                      internal::kAbsoluteMaxDepth);
}

JSONStringValueDeserializer::JSONStringValueDeserializer(
    StringPiece json_string,
    int options)
    : json_string_(json_string), options_(options) {}

JSONStringValueDeserializer::~JSONStringValueDeserializer() = default;

std::unique_ptr<Value> JSONStringValueDeserializer::Deserialize(
    int* error_code,
    std::string* error_message) {
  // Null is returned on failure, and the two out-parameters, which may be null, are written only
  // then.
  return JSONReader::ReadAndReturnError(json_string_, options_, error_code,
                                        error_message);
}

}  // namespace base
