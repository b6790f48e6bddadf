/*
 * Pins the exact text the writer produces for small Value trees, in compact and pretty form, along
 * with the result it returns. Trees are built in memory, written into a local string and compared
 * byte for byte, so a change in spacing, number format or key order shows up here. Several tests
 * look at the string after a refused write too, since the writer carries on past a refused member.
 * Strings are reused between calls, which works because a write clears its target first.
 */
#include "base/json/json_writer.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/values.h"

namespace base {
namespace {

// A list holding a list holding ... `levels` lists in all, the innermost
// one empty.
Value NestedLists(int levels) {
  Value inner(Value::Type::LIST);
  // Starts at 1 because the empty list above is already one level: 3 levels take two wraps and
  // give [[[]]].
  for (int i = 1; i < levels; ++i) {
    Value::ListStorage outer;
    outer.push_back(std::move(inner));
    inner = Value(std::move(outer));
  }
  return inner;
}

// For values that must be accepted. The expectation is not fatal, so after a failure the partial
// text is still returned and the caller's comparison reports it as well.
std::string WriteCompact(const Value& value) {
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(value, &json, 200));
  return json;
}

TEST(JSONWriterTest, WritesThePayloadDocumentCompactlyInKeyOrder) {
  auto files = std::make_unique<ListValue>();
  auto entry = std::make_unique<DictionaryValue>();
  // Added before "path" on purpose: the expected text has "path" first, so the output follows key
  // order and not insertion order.
  entry->SetString("root_hash", "q83vEjRWeJA");
  entry->SetString("path", "dir/a.txt");
  files->Append(std::move(entry));

  DictionaryValue payload;
  payload.SetInteger("block_size", 4096);
  payload.SetInteger("hash_block_size", 4096);
  payload.SetString("format", "treehash");
  payload.Set("files", std::move(files));

  std::string json = "stale text that must go";
  EXPECT_TRUE(JSONWriter::Write(payload, &json, 200));
  EXPECT_EQ(R"({"block_size":4096,"files":[{"path":"dir/a.txt",)"
            R"("root_hash":"q83vEjRWeJA"}],"format":"treehash",)"
            R"("hash_block_size":4096})",
            json);
}

TEST(JSONWriterTest, WritesScalars) {
  EXPECT_EQ("null", WriteCompact(Value()));
  EXPECT_EQ("true", WriteCompact(Value(true)));
  EXPECT_EQ("false", WriteCompact(Value(false)));
  EXPECT_EQ("-17", WriteCompact(Value(-17)));
  // Spelled as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
  // literal would not give an int.
  EXPECT_EQ("-2147483648", WriteCompact(Value(-2147483647 - 1)));
  EXPECT_EQ("\"a\\\"b\\u003C\"", WriteCompact(Value("a\"b<")));
  // A replaced character does not fail the write.
  EXPECT_EQ("\"\xEF\xBF\xBD\"", WriteCompact(Value("\xFF")));
  EXPECT_EQ("[]", WriteCompact(Value(Value::Type::LIST)));
  EXPECT_EQ("{}", WriteCompact(Value(Value::Type::DICTIONARY)));
}

TEST(JSONWriterTest, DoublesKeepTheirTypeUnlessAskedNotTo) {
  struct {
    double input;
    const char* preserved;
    const char* omitted;  // Under OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION.
  } kCases[] = {
      {2.0, "2.0", "2"},
      {-0.0, "-0.0", "0"},
      {1.5, "1.5", "1.5"},
      {-0.25, "-0.25", "-0.25"},
      {1e-7, "1e-7", "1e-7"},
      {1e12, "1e+12", "1000000000000"},
      {999999999999.0, "999999999999.0", "999999999999"},
      {-0x1p63, "-9.223372036854776e+18", "-9223372036854775808"},
      // 2^63 is outside the signed 64-bit range: the plain double form.
      {0x1p63, "9.223372036854776e+18", "9.223372036854776e+18"},
      {1e300, "1e+300", "1e+300"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string json;
    EXPECT_TRUE(JSONWriter::Write(Value(c.input), &json, 200));
    EXPECT_EQ(c.preserved, json);
    EXPECT_TRUE(JSONWriter::WriteWithOptions(
        Value(c.input), JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION,
        &json, 200));
    EXPECT_EQ(c.omitted, json);
  }
}

TEST(JSONWriterTest, EscapesKeys) {
  DictionaryValue dict;
  dict.SetWithoutPathExpansion("k\n\"<", std::make_unique<Value>(1));
  EXPECT_EQ("{\"k\\n\\\"\\u003C\":1}", WriteCompact(dict));
}

TEST(JSONWriterTest, NestingOfTheMaximumDepthIsRefused) {
  std::string json;
  // The root counts as the first level: 199 levels fit under 200.
  EXPECT_TRUE(JSONWriter::Write(NestedLists(199), &json, 200));
  EXPECT_EQ(std::string(199, '[') + std::string(199, ']'), json);
  // The innermost list brings the level count to 200, and the writer refuses as soon as the count
  // reaches the limit.
  EXPECT_FALSE(JSONWriter::Write(NestedLists(200), &json, 200));

  EXPECT_TRUE(JSONWriter::Write(NestedLists(2), &json, 3));
  EXPECT_FALSE(JSONWriter::Write(NestedLists(3), &json, 3));
  // A limit of 0 or 1 writes nothing at all, not even a scalar root.
  EXPECT_FALSE(JSONWriter::Write(Value(1), &json, 1));
  // Empty rather than stale: the target is cleared before the depth is checked.
  EXPECT_EQ("", json);
  EXPECT_FALSE(JSONWriter::Write(Value(1), &json, 0));
  EXPECT_TRUE(JSONWriter::Write(Value(1), &json, 2));
}

TEST(JSONWriterTest, AFailedMemberFailsTheWriteButWritingGoesOn) {
  DictionaryValue dict;
  // Under a limit of 3 the dictionary is level 1, the outer list level 2 and the list inside it
  // level 3, which is refused. Its parent still closes its brackets, hence "[]". The level count
  // is restored on refusal, so "b" is then written at level 2.
  dict.Set("a", std::make_unique<Value>(NestedLists(3)));
  dict.SetInteger("b", 1);
  std::string json;
  EXPECT_FALSE(JSONWriter::Write(dict, &json, 3));
  EXPECT_EQ("{\"a\":[],\"b\":1}", json);
}

TEST(JSONWriterTest, BinaryValuesFailUnlessOmitted) {
  DictionaryValue dict;
  dict.Set("k", Value::CreateWithCopiedBuffer("x", 1));
  dict.SetInteger("z", 1);
  std::string json;
  EXPECT_FALSE(JSONWriter::Write(dict, &json, 200));
  // The key and colon are already out when the blob is refused, which leaves the gap before the
  // comma.
  EXPECT_EQ("{\"k\":,\"z\":1}", json);

  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      dict, JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &json, 200));
  EXPECT_EQ("{\"z\":1}", json);

  ListValue list;
  list.Append(Value::CreateWithCopiedBuffer("x", 1));
  list.AppendInteger(2);
  list.Append(Value::CreateWithCopiedBuffer("y", 1));
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      list, JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &json, 200));
  // Blobs are skipped before the separator is considered, so neither the leading nor the trailing
  // one leaves a stray comma.
  EXPECT_EQ("[2]", json);

  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      *Value::CreateWithCopiedBuffer("x", 1),
      JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &json, 200));
  // A blob at the root has no container to skip it: the write succeeds with empty text, which is
  // not a JSON document.
  EXPECT_EQ("", json);
}

TEST(JSONWriterTest, PrettyPrintsWithThreeSpacesAndListsKeepTheirDepth) {
  auto inner = std::make_unique<DictionaryValue>();
  inner->SetInteger("b", 1);
  auto list = std::make_unique<ListValue>();
  list->Append(std::move(inner));
  DictionaryValue root;
  root.Set("a", std::move(list));

  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      root, JSONWriter::OPTIONS_PRETTY_PRINT, &json, 200));
  // A list passes its own depth on to its elements, so the inner dictionary sits at depth 1: its
  // member is indented by 6 spaces and its closing brace by 3.
  EXPECT_EQ(
      "{\n"
      "   \"a\": [ {\n"
      "      \"b\": 1\n"
      "   } ]\n"
      "}\n",
      json);

  ListValue flat;
  flat.AppendInteger(1);
  flat.AppendString("x");
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      flat, JSONWriter::OPTIONS_PRETTY_PRINT, &json, 200));
  EXPECT_EQ("[ 1, \"x\" ]\n", json);

  EXPECT_TRUE(JSONWriter::WriteWithOptions(Value(Value::Type::DICTIONARY),
                                           JSONWriter::OPTIONS_PRETTY_PRINT,
                                           &json, 200));
  // The line feed after the opening brace and the one before the closing brace are written even
  // with no members between them, giving a blank line. An empty list gets two spaces in the same
  // way.
  EXPECT_EQ("{\n\n}\n", json);
  EXPECT_TRUE(JSONWriter::WriteWithOptions(
      Value(Value::Type::LIST), JSONWriter::OPTIONS_PRETTY_PRINT, &json, 200));
  EXPECT_EQ("[  ]\n", json);

  // The final line feed comes even when the write fails.
  EXPECT_FALSE(JSONWriter::WriteWithOptions(
      *Value::CreateWithCopiedBuffer("x", 1), JSONWriter::OPTIONS_PRETTY_PRINT,
      &json, 200));
  EXPECT_EQ("\n", json);
}

TEST(JSONWriterTest, UnknownOptionBitsAreIgnored) {
  std::string json;
  EXPECT_TRUE(JSONWriter::WriteWithOptions(Value(2.0), 1 << 8, &json, 200));
  EXPECT_EQ("2.0", json);
}

// The limit is checked when the writer is constructed, before any value is visited, so even a lone
// null dies. 201 is the first limit refused; 200 is used throughout the other tests.
TEST(JSONWriterDeathTest, RefusesALimitAboveTheAbsoluteMaximum) {
  std::string json;
  // The call never returns, so there is no result to look at.
  EXPECT_DEATH((void)JSONWriter::Write(Value(), &json, 201),
               "max_depth <= internal::kAbsoluteMaxDepth");
}

}  // namespace
}  // namespace base
