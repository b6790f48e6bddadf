#include "base/json/json_parser.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json/json_writer.h"

namespace base {
namespace internal {
namespace {

TEST(JSONParserTest, FormatsErrorMessagesWithAPositionWhenThereIsOne) {
  EXPECT_EQ("Line: 3, column: 7, Syntax error.",
            JSONParser::FormatErrorMessage(3, 7, "Syntax error."));
  EXPECT_EQ("Line: 0, column: 2, x", JSONParser::FormatErrorMessage(0, 2, "x"));
  EXPECT_EQ("Syntax error.",
            JSONParser::FormatErrorMessage(0, 0, "Syntax error."));
}

TEST(JSONParserTest, EachParseStartsAfresh) {
  JSONParser parser(0);
  EXPECT_FALSE(parser.Parse("\n[1,]"));
  EXPECT_EQ(JSONReader::JSON_TRAILING_COMMA, parser.error_code());
  EXPECT_EQ(2, parser.error_line());
  EXPECT_EQ(4, parser.error_column());
  EXPECT_EQ("Line: 2, column: 4, Trailing comma not allowed.",
            parser.GetErrorMessage());

  EXPECT_TRUE(parser.Parse("[1]"));
  EXPECT_EQ(JSONReader::JSON_NO_ERROR, parser.error_code());
  EXPECT_EQ(0, parser.error_line());
  EXPECT_EQ(0, parser.error_column());
  EXPECT_EQ("", parser.GetErrorMessage());
}

TEST(JSONParserTest, RefusesAnInputOf2GiBWithoutReadingIt) {
  // The view's length is all that is looked at: the bytes behind it are
  // never touched.
  static const char kByte[] = "1";
  const StringPiece huge(kByte, size_t{1} << 31);
  JSONParser parser(0);
  EXPECT_FALSE(parser.Parse(huge));
  EXPECT_EQ(JSONReader::JSON_TOO_LARGE, parser.error_code());
  EXPECT_EQ(1, parser.error_line());
  EXPECT_EQ(1, parser.error_column());
  EXPECT_EQ("Line: 1, column: 1, Input string is too large (>2GB).",
            parser.GetErrorMessage());
}

TEST(JSONParserTest, StringsAreCopiedOnlyWhereTheyDifferFromTheInput) {
  // Views and private copies must read the same: a string that starts
  // plain and turns into a copy halfway, and one that stays a view.
  JSONParser parser(JSON_REPLACE_INVALID_CHARACTERS);
  std::optional<Value> value =
      parser.Parse("[\"plain \xC3\xA9 text\", \"before\\nafter \xFF end\"]");
  ASSERT_TRUE(value);
  EXPECT_EQ("plain \xC3\xA9 text", value->GetList()[0].GetString());
  EXPECT_EQ("before\nafter \xEF\xBF\xBD end", value->GetList()[1].GetString());
}

TEST(JSONParserTest, KeysWithEscapesKeepTheirTextAcrossNestedDictionaries) {
  // Copied keys wait beside the values read after them, inner dictionaries'
  // keys included; plain keys are views of the input.
  JSONParser parser(0);
  std::optional<Value> value = parser.Parse(
      "{\"z\\n\": {\"b\\t\": 1, \"a\": \"x\\u0041\", \"c\\\"\": {\"\\u00e9\": 2}},"
      " \"plain\": [{\"k\\/\": 3}], \"a\\\\\": 4}");
  ASSERT_TRUE(value);
  std::string json;
  ASSERT_TRUE(JSONWriter::Write(*value, &json));
  EXPECT_EQ(
      "{\"a\\\\\":4,\"plain\":[{\"k/\":3}],"
      "\"z\\n\":{\"a\":\"xA\",\"b\\t\":1,\"c\\\"\":{\"\xC3\xA9\":2}}}",
      json);
}

TEST(JSONParserTest, ListsOfEveryLengthKeepTheirElements) {
  // Long lists and short ones one after the other at the same level, and
  // a failed parse in between, through one parser.
  JSONParser parser(0);
  for (size_t length : {0u, 1u, 3u, 1023u, 1024u, 5000u, 2u}) {
    SCOPED_TRACE(length);
    std::string json = "[[";
    for (size_t i = 0; i < length; ++i)
      json += (i ? "," : "") + std::to_string(i);
    json += "],[\"tail\"]]";
    std::optional<Value> value = parser.Parse(json);
    ASSERT_TRUE(value);
    ASSERT_EQ(2u, value->GetList().size());
    const auto elements = value->GetList()[0].GetList();
    ASSERT_EQ(length, elements.size());
    for (size_t i = 0; i < length; ++i)
      ASSERT_EQ(static_cast<int>(i), elements[i].GetInt());
    EXPECT_EQ("tail", value->GetList()[1].GetList()[0].GetString());

    EXPECT_FALSE(parser.Parse(json.substr(0, json.size() - 1)));
  }
}

TEST(JSONParserDeathTest, RefusesADepthAboveTheAbsoluteMaximum) {
  EXPECT_DEATH(JSONParser(0, 201), "max_depth <= kAbsoluteMaxDepth");
}

}  // namespace
}  // namespace internal
}  // namespace base
