// JSON behind the ValueSerializer and ValueDeserializer interfaces, over
// text in memory.
//
//   std::string json;
//   JSONStringValueSerializer serializer(&json);
//   serializer.Serialize(report);
//
//   JSONStringValueDeserializer deserializer(json, JSON_ALLOW_TRAILING_COMMAS);
//   std::unique_ptr<Value> value = deserializer.Deserialize(&code, &message);
#ifndef BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_
#define BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_

#include <memory>
#include <string>

#include "base/strings/string_piece.h"
#include "base/values.h"

namespace base {

class JSONStringValueSerializer : public ValueSerializer {
 public:
  // Writes into `json_string`, which may be null (every write then fails)
  // and must outlive the serializer.
  explicit JSONStringValueSerializer(std::string* json_string);
  JSONStringValueSerializer(const JSONStringValueSerializer&) = delete;
  JSONStringValueSerializer& operator=(const JSONStringValueSerializer&) =
      delete;
  ~JSONStringValueSerializer() override;

  // Replaces the target with the JSON text of `root`, nested at most 200
  // levels deep; false when there is no target or the writer refuses the
  // value (the target then holds partial text).
  [[nodiscard]] bool Serialize(const Value& root) override;
  // The same, leaving blobs out instead of failing on them.
  [[nodiscard]] bool SerializeAndOmitBinaryValues(const Value& root);

  void set_pretty_print(bool new_value) { pretty_print_ = new_value; }
  bool pretty_print() const { return pretty_print_; }

 private:
  bool SerializeInternal(const Value& root, bool omit_binary_values);

  std::string* json_string_;  // Not owned.
  bool pretty_print_ = false;
};

class JSONStringValueDeserializer : public ValueDeserializer {
 public:
  // Reads `json_string`, which is not copied: it must stay alive and
  // unchanged for the deserializer's life. `options` are JSONParserOptions.
  explicit JSONStringValueDeserializer(StringPiece json_string,
                                       int options = 0);
  JSONStringValueDeserializer(const JSONStringValueDeserializer&) = delete;
  JSONStringValueDeserializer& operator=(const JSONStringValueDeserializer&) =
      delete;
  ~JSONStringValueDeserializer() override;

  // The value, or null with the error code and the formatted message
  // written to the out-parameters that are given.
  std::unique_ptr<Value> Deserialize(int* error_code,
                                     std::string* error_message) override;

 private:
  StringPiece json_string_;
  const int options_;
};

}  // namespace base

#endif  // BASE_JSON_JSON_STRING_VALUE_SERIALIZER_H_
