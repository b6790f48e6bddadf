/*
 * Checks writing a Value tree into a caller's string and reading text back into a tree, first on
 * the concrete classes and then through their base interfaces. Both sides borrow the string, so a
 * test that has one declares it before the object using it. Expected text is compared exactly,
 * which also pins the layout and what a failed write leaves behind.
 */
#include "base/json/json_string_value_serializer.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json_reader.h"
#include "base/values.h"

namespace base {
namespace {

TEST(JSONStringValueSerializerTest, WithoutATargetEveryWriteFails) {
  JSONStringValueSerializer serializer(nullptr);
  EXPECT_FALSE(serializer.Serialize(Value(1)));
  EXPECT_FALSE(serializer.SerializeAndOmitBinaryValues(Value(1)));
}

TEST(JSONStringValueSerializerTest, WritesCompactOrPrettyIntoTheTarget) {
  DictionaryValue dict;
  dict.SetInteger("a", 1);
  std::string json = "old";
  JSONStringValueSerializer serializer(&json);
  EXPECT_FALSE(serializer.pretty_print());
  EXPECT_TRUE(serializer.Serialize(dict));
  EXPECT_EQ(R"({"a":1})", json);

  // The setting takes effect at the next write, so one serializer can change form between calls.
  serializer.set_pretty_print(true);
  EXPECT_TRUE(serializer.Serialize(dict));
  EXPECT_EQ("{\n   \"a\": 1\n}\n", json);
}

TEST(JSONStringValueSerializerTest, BinaryValuesFailUnlessOmitted) {
  DictionaryValue dict;
  dict.SetInteger("a", 1);
  dict.Set("b", Value::CreateWithCopiedBuffer("x", 1));
  std::string json;
  JSONStringValueSerializer serializer(&json);
  EXPECT_FALSE(serializer.Serialize(dict));
  EXPECT_EQ(R"({"a":1,"b":})", json);  // Incomplete text is left behind.
  EXPECT_TRUE(serializer.SerializeAndOmitBinaryValues(dict));
  EXPECT_EQ(R"({"a":1})", json);
}

TEST(JSONStringValueDeserializerTest, ReportsCodeAndMessageOrGivesTheValue) {
  const std::string json = "[1,]";
  JSONStringValueDeserializer strict(json);
  int code = 0;
  std::string message;
  EXPECT_FALSE(strict.Deserialize(&code, &message));
  EXPECT_EQ(JSONReader::JSON_TRAILING_COMMA, code);
  // Columns count from 1 and the error points at the character after the comma: in "[1,]" the
  // comma is column 3 and the bracket column 4.
  EXPECT_EQ("Line: 1, column: 4, Trailing comma not allowed.", message);
  EXPECT_FALSE(strict.Deserialize(nullptr, nullptr));

  JSONStringValueDeserializer lenient(json, JSON_ALLOW_TRAILING_COMMAS);
  std::unique_ptr<Value> value = lenient.Deserialize(nullptr, nullptr);
  ASSERT_TRUE(value);
  ListValue expected;
  expected.AppendInteger(1);
  EXPECT_EQ(expected, *value);
}

TEST(JSONStringValueDeserializerTest, WorksThroughTheInterfaces) {
  std::string json;
  std::unique_ptr<ValueSerializer> serializer =
      std::make_unique<JSONStringValueSerializer>(&json);
  DictionaryValue dict;
  dict.SetString("k", "v");
  EXPECT_TRUE(serializer->Serialize(dict));

  // Created only after the write, because the deserializer keeps a view of the text: a view taken
  // while json was still empty would not cover what is written later.
  std::unique_ptr<ValueDeserializer> deserializer =
      std::make_unique<JSONStringValueDeserializer>(json);
  std::unique_ptr<Value> read = deserializer->Deserialize(nullptr, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(dict, *read);
}

}  // namespace
}  // namespace base
