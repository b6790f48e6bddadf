/*
 * Checks the JSON text, the Value tree and the memory figures that a TracedValue gives for known
 * series of calls. Where text is checked it is compared whole with a literal, which pins order,
 * separators and escapes at once. One case installs a process-wide writer factory and has to take
 * it out again, or values made later would get its writer too.
 */
#include "base/trace_event/traced_value.h"

#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json_reader.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/values.h"

namespace base {
namespace trace_event {
namespace {

// AppendAsTraceFormat adds to the string it is given, so each call starts from an empty one to get
// this value's text alone.
std::string Json(const TracedValue& value) {
  std::string json;
  value.AppendAsTraceFormat(&json);
  return json;
}

TEST(TracedValueTest, WritesCompactJsonInTheOrderBuilt) {
  TracedValue empty;
  EXPECT_EQ("{}", Json(empty));

  TracedValue value;
  value.SetInteger("a", 1);
  value.SetString("b", "x");
  value.BeginArray("l");
  value.AppendInteger(1);
  value.AppendDouble(2.5);
  // Elements of an array have no name, so the containers nested here are opened with the overloads
  // that take none.
  value.BeginDictionary();
  value.SetBoolean("t", true);
  value.EndDictionary();
  value.BeginArray();
  value.AppendBoolean(false);
  value.AppendString("s");
  value.EndArray();
  value.EndArray();
  value.BeginDictionary("d");
  // A whole double is written as 3.0, so that it reads back as a double and not as an integer,
  // which Value treats as different. Non-finite numbers become strings, since JSON has no number
  // for them.
  value.SetDouble("three", 3);
  value.SetDouble("nan", std::numeric_limits<double>::quiet_NaN());
  value.SetDouble("inf", -std::numeric_limits<double>::infinity());
  value.EndDictionary();
  EXPECT_EQ(
      "{\"a\":1,\"b\":\"x\",\"l\":[1,2.5,{\"t\":true},[false,\"s\"]],"
      "\"d\":{\"three\":3.0,\"nan\":\"NaN\",\"inf\":\"-Infinity\"}}",
      Json(value));
}

TEST(TracedValueTest, CopiedNamesAndEscaping) {
  std::string name = "k\"1";
  TracedValue value;
  value.SetIntegerWithCopiedName(name, 1);
  value.SetDoubleWithCopiedName("d", 0.5);
  value.SetBooleanWithCopiedName("b", false);
  value.SetStringWithCopiedName("s", "line\nbreak");
  value.BeginDictionaryWithCopiedName("o");
  value.EndDictionary();
  value.BeginArrayWithCopiedName("a");
  value.EndArray();
  value.SetString("q\"", "\x01");
  // Changing the caller's string after the call must not show in the text, where the name is still
  // the old one: the builder took a copy.
  name = "gone";
  EXPECT_EQ(
      "{\"k\\\"1\":1,\"d\":0.5,\"b\":false,\"s\":\"line\\nbreak\",\"o\":{},"
      "\"a\":[],\"q\\\"\":\"\\u0001\"}",
      Json(value));
}

// The text simply repeats what was set, in order, while a dictionary holds one value per key, so
// there the second integer replaces the first.
TEST(TracedValueTest, RepeatedNamesAreWrittenTwiceButTheValueTreeKeepsTheLast) {
  TracedValue value;
  value.SetInteger("a", 1);
  value.SetInteger("a", 2);
  EXPECT_EQ("{\"a\":1,\"a\":2}", Json(value));
  std::unique_ptr<Value> tree = value.ToBaseValue();
  EXPECT_EQ(2, tree->FindIntKey("a"));
}

TEST(TracedValueTest, SetValueNestsAnotherValuesItems) {
  TracedValue child;
  child.SetInteger("x", 1);
  TracedValue parent;
  parent.SetValue("c", &child);
  // The same child goes in a second time, which shows that adding it did not use it up.
  parent.SetValueWithCopiedName(std::string("e"), &child);
  EXPECT_EQ("{\"c\":{\"x\":1},\"e\":{\"x\":1}}", Json(parent));
}

TEST(TracedValueTest, ConvertsToAValueTree) {
  TracedValue value;
  value.SetInteger("i", -4);
  // In the tree these are strings as well, which also lets the comparison below succeed: a real
  // NaN would not even equal itself.
  value.SetDouble("nan", std::numeric_limits<double>::quiet_NaN());
  value.SetDouble("inf", std::numeric_limits<double>::infinity());
  value.SetDouble("d", 1.5);
  value.BeginArray("l");
  value.AppendString("s");
  value.BeginDictionary();
  value.SetBooleanWithCopiedName("b", true);
  value.EndDictionary();
  value.BeginArray();
  value.AppendDouble(-std::numeric_limits<double>::infinity());
  value.EndArray();
  value.EndArray();
  // A member set after the nested containers shows that the conversion returns to the root once
  // they are closed.
  value.SetString("after", "list");

  std::unique_ptr<Value> tree = value.ToBaseValue();
  std::optional<Value> expected = JSONReader::ReadToOptional(
      "{\"i\":-4,\"nan\":\"NaN\",\"inf\":\"Infinity\",\"d\":1.5,"
      "\"l\":[\"s\",{\"b\":true},[\"-Infinity\"]],\"after\":\"list\"}");
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected, *tree);
}

TEST(TracedValueTest, FormattedJsonIsTheWritersPrettyPrint) {
  TracedValue value;
  value.SetInteger("a", 1);
  // The pretty print indents by three spaces and ends with a line break.
  EXPECT_EQ("{\n   \"a\": 1\n}\n", value.ToFormattedJSON());
}

// A writer that records only that it was made and asked for JSON.
class FakeWriter : public TracedValue::Writer {
 public:
  void BeginArray() override {}
  void BeginDictionary() override {}
  void EndDictionary() override {}
  void EndArray() override {}
  void SetInteger(const char* name, int value) override {}
  void SetDouble(const char* name, double value) override {}
  void SetBoolean(const char* name, bool value) override {}
  void SetString(const char* name, StringPiece value) override {}
  void SetValue(const char* name, Writer* value) override {}
  void BeginDictionary(const char* name) override {}
  void BeginArray(const char* name) override {}
  void SetIntegerWithCopiedName(StringPiece name, int value) override {}
  void SetDoubleWithCopiedName(StringPiece name, double value) override {}
  void SetBooleanWithCopiedName(StringPiece name, bool value) override {}
  void SetStringWithCopiedName(StringPiece name, StringPiece value) override {}
  void SetValueWithCopiedName(StringPiece name, Writer* value) override {}
  void BeginDictionaryWithCopiedName(StringPiece name) override {}
  void BeginArrayWithCopiedName(StringPiece name) override {}
  void AppendInteger(int value) override {}
  void AppendDouble(double value) override {}
  void AppendBoolean(bool value) override {}
  void AppendString(StringPiece value) override {}
  void AppendAsTraceFormat(std::string* out) const override {
    out->append("fake");
  }
  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {}
  bool IsPickleWriter() const override { return false; }
  bool IsProtoWriter() const override { return false; }

  // Stores the capacity it was asked for where the test can read it; each call overwrites the last
  // one.
  static std::unique_ptr<Writer> Make(size_t capacity) {
    last_capacity = capacity;
    return std::make_unique<FakeWriter>();
  }
  static inline size_t last_capacity = 0;
};

TEST(TracedValueTest, AnInstalledFactoryMakesTheWriterUnlessJsonIsForced) {
  TracedValue::SetWriterFactoryCallbacks(&FakeWriter::Make);
  TracedValue made(128);
  TracedValue forced(0, /*force_json=*/true);
  // Taking the factory out affects only values made from here on: the first one keeps the writer
  // it was built with.
  TracedValue::SetWriterFactoryCallbacks(nullptr);
  TracedValue after;

  // Still 128 and not 0: the forced value never reached the factory, which would have stored its
  // capacity over this one.
  EXPECT_EQ(128u, FakeWriter::last_capacity);
  EXPECT_EQ("fake", Json(made));
  EXPECT_FALSE(made.AppendToProto(nullptr));
  forced.SetInteger("a", 1);
  EXPECT_EQ("{\"a\":1}", Json(forced));
  EXPECT_EQ("{}", Json(after));
}

TEST(TracedValueTest, CountsItsPickleInTheOverhead) {
  TracedValue value(1000);
  value.SetString("s", std::string(100, 'x'));
  TraceEventMemoryOverhead overhead;
  value.EstimateTraceMemoryOverhead(&overhead);
  // The 1000 bytes asked for count as allocated, while the resident size follows what was written:
  // at least the 100 characters, but less than the whole buffer.
  EXPECT_EQ(1u, overhead.GetCount(TraceEventMemoryOverhead::kTracedValue));
  EXPECT_GE(overhead.GetAllocatedSize(TraceEventMemoryOverhead::kTracedValue),
            1000u);
  EXPECT_GE(overhead.GetResidentSize(TraceEventMemoryOverhead::kTracedValue),
            100u);
  EXPECT_LT(overhead.GetResidentSize(TraceEventMemoryOverhead::kTracedValue),
            1000u);
  EXPECT_EQ("{\"s\":\"" + std::string(100, 'x') + "\"}", value.ToString());
}

}  // namespace
}  // namespace trace_event
}  // namespace base
