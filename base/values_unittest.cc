#include "base/values.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/string16.h"

namespace base {
namespace {

// Storage for a value whose destruction a test drives by hand, so that the
// value can be used after its destructor without the memory going away.
class ManualValue {
 public:
  template <typename... Args>
  explicit ManualValue(Args&&... args) {
    new (storage_) Value(std::forward<Args>(args)...);
  }
  Value& value() { return *std::launder(reinterpret_cast<Value*>(storage_)); }
  void Destroy() { value().~Value(); }

 private:
  alignas(Value) unsigned char storage_[sizeof(Value)];
};

std::vector<Value> MakeList(std::vector<int> ints) {
  std::vector<Value> list;
  for (int i : ints)
    list.emplace_back(i);
  return list;
}

TEST(ValueTest, ConstructsEachTypeWithItsPayload) {
  EXPECT_TRUE(Value().is_none());
  EXPECT_TRUE(Value(true).GetBool());
  EXPECT_EQ(-17, Value(-17).GetInt());
  EXPECT_EQ(2.5, Value(2.5).GetDouble());
  EXPECT_EQ("text", Value("text").GetString());
  EXPECT_EQ("piece", Value(StringPiece("piece!", 5)).GetString());
  EXPECT_EQ("moved", Value(std::string("moved")).GetString());
  // A NUL inside a view is kept; NUL-terminated text stops at it.
  EXPECT_EQ(std::string("a\0b", 3), Value(StringPiece("a\0b", 3)).GetString());
  EXPECT_EQ("a", Value("a\0b").GetString());

  std::vector<char> chars = {'\x01', '\xFF'};
  EXPECT_EQ((Value::BlobStorage{0x01, 0xFF}), Value(chars).GetBlob());
  const uint8_t bytes[] = {7, 8, 9};
  EXPECT_EQ((Value::BlobStorage{7, 8, 9}),
            Value(span<const uint8_t>(bytes)).GetBlob());
  auto copied = Value::CreateWithCopiedBuffer("\x00\x80", 2);
  EXPECT_EQ((Value::BlobStorage{0x00, 0x80}), copied->GetBlob());

  Value list(MakeList({1, 2}));
  ASSERT_TRUE(list.is_list());
  EXPECT_EQ(2u, list.GetList().size());
  EXPECT_EQ(2, list.GetList()[1].GetInt());
}

TEST(ValueTest, TypeConstructorGivesDefaultPayloads) {
  EXPECT_FALSE(Value(Value::Type::BOOLEAN).GetBool());
  EXPECT_EQ(0, Value(Value::Type::INTEGER).GetInt());
  EXPECT_EQ(0.0, Value(Value::Type::DOUBLE).GetDouble());
  EXPECT_EQ("", Value(Value::Type::STRING).GetString());
  EXPECT_TRUE(Value(Value::Type::BINARY).GetBlob().empty());
  EXPECT_TRUE(Value(Value::Type::DICTIONARY).DictEmpty());
  EXPECT_TRUE(Value(Value::Type::LIST).GetList().empty());
}

TEST(ValueDeathTest, TypeConstructorRefusesTheDestroyedMarkerAndBeyond) {
  EXPECT_DEATH(Value{Value::Type::DESTROYED}, "Check failed: false");
  EXPECT_DEATH(Value{static_cast<Value::Type>(9)}, "Check failed: false");
}

TEST(ValueTest, DoublesAreAlwaysFinite) {
  const double kNonFinite[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  for (double d : kNonFinite) {
    SCOPED_TRACE(d);
    Value v(d);
    ASSERT_TRUE(v.is_double());
    EXPECT_EQ(0.0, v.GetDouble());
    EXPECT_FALSE(std::signbit(v.GetDouble()));
  }
  Value minus_zero(-0.0);
  EXPECT_TRUE(std::signbit(minus_zero.GetDouble()));
  EXPECT_EQ(Value(0.0), minus_zero);
  EXPECT_TRUE(std::signbit(minus_zero.Clone().GetDouble()));
}

TEST(ValueTest, SixteenBitTextIsStoredAsUTF8) {
  EXPECT_EQ("a\xC3\xA9", Value(u"a\u00E9").GetString());
  const char16 surrogate_pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ("\xF0\x9F\x98\x80", Value(surrogate_pair).GetString());
  const char16 lone[] = {'x', 0xDC00};
  EXPECT_EQ("x\xEF\xBF\xBD", Value(StringPiece16(lone, 2)).GetString());
}

TEST(ValueTest, GetDoubleReadsAnIntegerExactly) {
  EXPECT_EQ(7.0, Value(7).GetDouble());
  EXPECT_EQ(-2147483648.0, Value(std::numeric_limits<int>::min()).GetDouble());
}

TEST(ValueDeathTest, TypedGettersRefuseOtherTypes) {
  Value d(7.0);
  Value s("x");
  EXPECT_DEATH(d.GetInt(), "Check failed: is_int\\(\\)");
  EXPECT_DEATH(s.GetBool(), "Check failed: is_bool\\(\\)");
  EXPECT_DEATH(d.GetString(), "Check failed: is_string\\(\\)");
  EXPECT_DEATH(s.GetBlob(), "Check failed: is_blob\\(\\)");
  EXPECT_DEATH(s.GetList(), "Check failed: is_list\\(\\)");
  EXPECT_DEATH(s.TakeList(), "Check failed: is_list\\(\\)");
  EXPECT_DEATH(s.GetDouble(), "Check failed: false");
  EXPECT_DEATH(s.DictItems(), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(s.DictSize(), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(s.DictEmpty(), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(Value::AsDictionaryValue(s), "Check failed: val.is_dict\\(\\)");
  EXPECT_DEATH(Value::AsListValue(s), "Check failed: val.is_list\\(\\)");
}

TEST(ValueTest, OutParameterGettersWriteOnlyOnAMatch) {
  Value b(true), i(3), d(1.5), s("text");

  bool out_bool = false;
  EXPECT_TRUE(b.GetAsBoolean(&out_bool));
  EXPECT_TRUE(out_bool);
  EXPECT_FALSE(i.GetAsBoolean(&out_bool));
  EXPECT_TRUE(b.GetAsBoolean(nullptr));

  int out_int = -1;
  EXPECT_FALSE(d.GetAsInteger(&out_int));  // A double is not an integer.
  EXPECT_EQ(-1, out_int);
  EXPECT_FALSE(b.GetAsInteger(&out_int));
  EXPECT_TRUE(i.GetAsInteger(&out_int));
  EXPECT_EQ(3, out_int);

  double out_double = -1;
  EXPECT_TRUE(i.GetAsDouble(&out_double));
  EXPECT_EQ(3.0, out_double);
  EXPECT_TRUE(d.GetAsDouble(&out_double));
  EXPECT_EQ(1.5, out_double);
  EXPECT_FALSE(s.GetAsDouble(&out_double));  // Nor is text a number.
  EXPECT_EQ(1.5, out_double);
  EXPECT_TRUE(i.GetAsDouble(nullptr));

  std::string out_string = "old";
  EXPECT_FALSE(i.GetAsString(&out_string));
  EXPECT_EQ("old", out_string);
  EXPECT_TRUE(s.GetAsString(&out_string));
  EXPECT_EQ("text", out_string);
  string16 out_string16;
  EXPECT_TRUE(Value("\xC3\xA9").GetAsString(&out_string16));
  EXPECT_EQ(u"\u00E9", out_string16);
  StringPiece out_piece;
  EXPECT_TRUE(s.GetAsString(&out_piece));
  EXPECT_EQ(s.GetString().data(), out_piece.data());
  const Value* out_value = nullptr;
  EXPECT_TRUE(s.GetAsString(&out_value));
  EXPECT_EQ(&s, out_value);
  EXPECT_FALSE(i.GetAsString(static_cast<std::string*>(nullptr)));

  ListValue list;
  DictionaryValue dict;
  ListValue* out_list = nullptr;
  DictionaryValue* out_dict = nullptr;
  EXPECT_TRUE(list.GetAsList(&out_list));
  EXPECT_EQ(&list, out_list);
  EXPECT_FALSE(dict.GetAsList(&out_list));
  EXPECT_TRUE(dict.GetAsDictionary(&out_dict));
  EXPECT_EQ(&dict, out_dict);
  EXPECT_FALSE(list.GetAsDictionary(&out_dict));
  EXPECT_EQ(&dict, out_dict);
}

TEST(ValueTest, MovedFromValueKeepsItsTypeWithAnEmptyPayload) {
  Value s(std::string(100, 'x'));
  Value s2(std::move(s));
  EXPECT_TRUE(s.is_string());
  EXPECT_EQ("", s.GetString());
  // Moving from it again is legal and gives the empty text.
  Value s3(std::move(s));
  EXPECT_EQ("", s3.GetString());
  Value short_string("ab");  // Held inline, yet also emptied.
  Value moved_short(std::move(short_string));
  EXPECT_EQ("", short_string.GetString());

  Value list(MakeList({1, 2, 3}));
  Value list2 = std::move(list);
  EXPECT_TRUE(list.is_list());
  EXPECT_TRUE(list.GetList().empty());
  EXPECT_EQ(3u, list2.GetList().size());

  DictionaryValue dict;
  dict.SetInteger("a", 1);
  Value dict2(std::move(dict));
  EXPECT_TRUE(dict.is_dict());
  EXPECT_TRUE(dict.DictEmpty());
  EXPECT_EQ(1u, dict2.DictSize());

  Value blob(Value::BlobStorage{1, 2});
  Value blob2(std::move(blob));
  EXPECT_TRUE(blob.GetBlob().empty());

  Value i(5);
  Value i2(std::move(i));
  EXPECT_EQ(5, i.GetInt());
  Value d(2.5);
  Value d2(std::move(d));
  EXPECT_EQ(2.5, d.GetDouble());
}

TEST(ValueTest, MoveAssignmentReplacesTypeAndPayload) {
  Value target("old text");
  Value source(MakeList({4}));
  target = std::move(source);
  ASSERT_TRUE(target.is_list());
  EXPECT_EQ(4, target.GetList()[0].GetInt());
  EXPECT_TRUE(source.is_list());
  EXPECT_TRUE(source.GetList().empty());
}

TEST(ValueTest, MoveAssignmentFromInsideItsOwnTreeKeepsTheChild) {
  // The child lives in storage that assigning to its parent releases.
  DictionaryValue parent;
  parent.SetString("a.b", std::string(64, 'z'));
  Value& child = parent.DictItems().begin()->second;
  Value& parent_value = parent;
  parent_value = std::move(child);
  ASSERT_TRUE(parent_value.is_dict());
  ASSERT_EQ(1u, parent_value.DictSize());
  EXPECT_EQ("b", parent_value.DictItems().begin()->first);
  EXPECT_EQ(std::string(64, 'z'),
            parent_value.DictItems().begin()->second.GetString());

  Value list(MakeList({1, 2}));
  list = std::move(list.GetList()[1]);
  EXPECT_EQ(Value(2), list);

  Value self("same");
  Value& alias = self;
  self = std::move(alias);
  EXPECT_EQ("same", self.GetString());
}

TEST(ValueDeathTest, UsingADestroyedValueIsFatal) {
  ManualValue destroyed_twice(Value::Type::LIST);
  destroyed_twice.Destroy();
  EXPECT_EQ(Value::Type::DESTROYED, destroyed_twice.value().type());
  EXPECT_DEATH(destroyed_twice.Destroy(), "Check failed: false");

  ManualValue moved_from("text");
  moved_from.Destroy();
  EXPECT_DEATH(Value(std::move(moved_from.value())), "Check failed: false");
  EXPECT_DEATH(
      {
        Value target;
        target = std::move(moved_from.value());
      },
      "Check failed: false");
  EXPECT_DEATH(moved_from.value().Clone(), "Check failed: false");

  ManualValue other(3);
  other.Destroy();
  EXPECT_DEATH((void)(moved_from.value() == other.value()),
               "Check failed: false");
  EXPECT_DEATH((void)(moved_from.value() < other.value()),
               "Check failed: false");
  // Assigning to a destroyed value releases its payload a second time.
  EXPECT_DEATH(other.value() = Value(1), "Check failed: false");
}

TEST(ValueTest, EqualityComparesTypeThenPayload) {
  EXPECT_EQ(Value(), Value());
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(false), Value(0));
  EXPECT_EQ(Value(0.0), Value(-0.0));
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
  EXPECT_NE(Value("abc"), Value("abd"));
  EXPECT_NE(Value(StringPiece("a\0", 2)), Value("a"));
  EXPECT_EQ(Value(Value::BlobStorage{1, 2}), Value(Value::BlobStorage{1, 2}));
  EXPECT_NE(Value(Value::BlobStorage{1}), Value(Value::BlobStorage{1, 2}));
  EXPECT_EQ(Value(MakeList({1, 2})), Value(MakeList({1, 2})));
  EXPECT_NE(Value(MakeList({1, 2})), Value(MakeList({2, 1})));

  DictionaryValue a, b;
  a.SetInteger("x", 1);
  a.SetString("y.z", "deep");
  b.SetString("y.z", "deep");
  EXPECT_NE(a, b);
  b.SetInteger("x", 1);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.Equals(&b));
  b.SetString("y.z", "other");
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.Equals(&b));
}

// Each row is strictly less than the next.
TEST(ValueTest, OrderingIsAStrictWeakOrderByTypeThenPayload) {
  auto dict = [](StringPiece key, int value) {
    DictionaryValue d;
    d.SetInteger(key, value);
    return Value(std::move(d));
  };
  std::vector<Value> ascending;
  ascending.emplace_back();
  ascending.emplace_back(false);
  ascending.emplace_back(true);
  ascending.emplace_back(-3);
  ascending.emplace_back(5);    // An INTEGER 5 is less than ...
  ascending.emplace_back(0.5);  // ... a DOUBLE 0.5: types order first.
  ascending.emplace_back(2.5);
  ascending.emplace_back("ab");
  ascending.emplace_back("abc");
  ascending.emplace_back("b");
  ascending.emplace_back(Value::BlobStorage{0x7F});
  ascending.emplace_back(Value::BlobStorage{0x80});  // Bytes are unsigned.
  ascending.emplace_back(Value::Type::DICTIONARY);
  ascending.push_back(dict("a", 1));
  ascending.push_back(dict("a", 2));
  ascending.push_back(dict("b", 0));
  ascending.emplace_back(Value::Type::LIST);
  ascending.emplace_back(MakeList({1}));
  ascending.emplace_back(MakeList({1, 0}));
  ascending.emplace_back(MakeList({2}));

  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " vs " << j);
      const Value& a = ascending[i];
      const Value& b = ascending[j];
      EXPECT_EQ(i < j, a < b);
      EXPECT_EQ(i > j, a > b);
      EXPECT_EQ(i <= j, a <= b);
      EXPECT_EQ(i >= j, a >= b);
      EXPECT_EQ(i == j, a == b);
      EXPECT_EQ(i != j, a != b);
    }
  }
}

TEST(ValueTest, CloneIsDeepAndIndependent) {
  DictionaryValue original;
  original.SetString("a.b", "text");
  auto list = std::make_unique<ListValue>();
  list->AppendInteger(1);
  list->Append(Value::CreateWithCopiedBuffer("\x01", 1));
  original.Set("list", std::move(list));
  original.SetDouble("d", -0.0);

  Value clone = original.Clone();
  EXPECT_EQ(original, clone);
  static_cast<DictionaryValue&>(clone).SetString("a.b", "changed");
  EXPECT_NE(original, clone);

  std::unique_ptr<DictionaryValue> deep = original.CreateDeepCopy();
  EXPECT_EQ(original, *deep);
  std::unique_ptr<DictionaryValue> raw(original.DeepCopy());
  EXPECT_EQ(original, *raw);
  std::unique_ptr<Value> as_value(
      static_cast<const Value&>(original).DeepCopy());
  EXPECT_EQ(original, *as_value);

  ListValue l;
  l.AppendString("x");
  EXPECT_EQ(l, *l.CreateDeepCopy());
}

TEST(ValueTest, DictionaryIteratesInKeyOrderWhateverTheInsertionOrder) {
  DictionaryValue dict;
  dict.SetInteger("b", 2);
  dict.SetInteger("a", 1);
  dict.SetInteger("c", 3);
  dict.SetInteger("B", 0);  // Upper case sorts first in byte order.

  std::string keys;
  for (auto item : dict.DictItems())
    keys += item.first;
  EXPECT_EQ("Babc", keys);

  std::string reversed;
  const Value& const_dict = dict;
  for (auto it = const_dict.DictItems().rbegin();
       it != const_dict.DictItems().rend(); ++it) {
    reversed += it->first;
  }
  EXPECT_EQ("cbaB", reversed);

  // The mutable form reaches the stored values.
  for (auto item : dict.DictItems())
    item.second = Value(item.second.GetInt() * 10);
  auto it = dict.DictItems().begin();
  ++it;
  EXPECT_EQ(10, it->second.GetInt());
  EXPECT_EQ(10, (*it++).second.GetInt());
  EXPECT_EQ("b", it->first);
  --it;
  EXPECT_EQ("a", it->first);
  EXPECT_EQ(4u, dict.DictSize());
  EXPECT_FALSE(dict.DictEmpty());
}

TEST(ValueTest, TakeListLeavesAnEmptyList) {
  Value list(MakeList({1, 2}));
  Value::ListStorage taken = list.TakeList();
  EXPECT_EQ(2u, taken.size());
  EXPECT_TRUE(list.is_list());
  EXPECT_TRUE(list.GetList().empty());
}

TEST(ValueDeathTest, ListRangePositionsAreChecked) {
  Value list(MakeList({1}));
  auto view = list.GetList();
  EXPECT_DEATH(view[1], "");
  EXPECT_DEATH(*view.end(), "current_ != end_");
}

TEST(ValueTest, UniquePtrConversionsMoveTheValue) {
  auto heap = std::make_unique<Value>("x");
  Value v = Value::FromUniquePtrValue(std::move(heap));
  EXPECT_EQ("x", v.GetString());
  std::unique_ptr<Value> back = Value::ToUniquePtrValue(std::move(v));
  EXPECT_EQ("x", back->GetString());
  EXPECT_TRUE(v.is_string());
}

TEST(DictionaryValueTest, SetSplitsThePathAtEveryDot) {
  struct {
    const char* path;
    const char* expected;  // The tree as compact JSON.
  } kCases[] = {
      {"a", R"({"a":"v","s":"old"})"},
      {"a.b", R"({"a":{"b":"v"},"s":"old"})"},
      // A trailing dot names the empty key of the dictionary before it.
      {"x.", R"({"s":"old","x":{"":"v"}})"},
      {".", R"({"":{"":"v"},"s":"old"})"},
      {"", R"({"":"v","s":"old"})"},
      // A text on the way is replaced by a dictionary.
      {"s.t", R"({"s":{"t":"v"}})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    DictionaryValue dict;
    dict.SetString("s", "old");
    Value* stored = dict.Set(c.path, std::make_unique<Value>("v"));
    EXPECT_EQ("v", stored->GetString());
    std::ostringstream json;
    json << dict;
    std::string compact;
    for (char ch : json.str())
      if (ch != ' ' && ch != '\n')
        compact.push_back(ch);
    EXPECT_EQ(c.expected, compact);
  }
}

TEST(DictionaryValueTest, SetReplacesAnIntermediateOfAnotherType) {
  DictionaryValue dict;
  dict.SetString("a", "text");
  dict.SetInteger("a.b", 1);
  DictionaryValue expected;
  auto inner = std::make_unique<DictionaryValue>();
  inner->SetInteger("b", 1);
  expected.SetDictionary("a", std::move(inner));
  EXPECT_EQ(expected, dict);

  // An existing dictionary on the way is kept and extended.
  dict.SetBoolean("a.c", true);
  dict.SetDouble("a.d", std::numeric_limits<double>::infinity());
  dict.SetString("a.e", u"\u00E9");
  auto list = std::make_unique<ListValue>();
  ListValue* stored_list = dict.SetList("a.f", std::move(list));
  ASSERT_TRUE(stored_list->is_list());

  std::vector<std::pair<std::string, Value>> members;
  for (auto item : dict.DictItems().begin()->second.DictItems())
    members.emplace_back(item.first, item.second.Clone());
  ASSERT_EQ(5u, members.size());
  EXPECT_EQ("b", members[0].first);
  EXPECT_EQ(Value(1), members[0].second);
  EXPECT_EQ(Value(true), members[1].second);
  EXPECT_EQ(Value(0.0), members[2].second);  // The finite rule.
  EXPECT_EQ(Value("\xC3\xA9"), members[3].second);
  EXPECT_TRUE(members[4].second.is_list());
}

TEST(DictionaryValueTest, SetWithoutPathExpansionTakesTheKeyWhole) {
  DictionaryValue dict;
  Value* stored =
      dict.SetWithoutPathExpansion("x.y", std::make_unique<Value>(1));
  EXPECT_EQ(1, stored->GetInt());
  ASSERT_EQ(1u, dict.DictSize());
  EXPECT_EQ("x.y", dict.DictItems().begin()->first);
  dict.SetWithoutPathExpansion("x.y", std::make_unique<Value>(2));
  EXPECT_EQ(1u, dict.DictSize());
  EXPECT_EQ(2, dict.DictItems().begin()->second.GetInt());
}

TEST(DictionaryValueTest, FromKeepsOnlyDictionaries) {
  auto dict =
      DictionaryValue::From(std::make_unique<Value>(Value::Type::DICTIONARY));
  EXPECT_TRUE(dict);
  EXPECT_FALSE(DictionaryValue::From(std::make_unique<Value>(1)));
  EXPECT_FALSE(DictionaryValue::From(nullptr));
  EXPECT_TRUE(ListValue::From(std::make_unique<ListValue>()));
  EXPECT_FALSE(ListValue::From(std::make_unique<DictionaryValue>()));
}

TEST(DictionaryValueTest, ConstructsFromStorageByCopyOrMove) {
  Value::DictStorage storage;
  storage.try_emplace("k", std::make_unique<Value>(3));
  DictionaryValue by_reference(storage);
  EXPECT_EQ(1u, storage.size());
  DictionaryValue by_move(std::move(storage));
  EXPECT_EQ(by_reference, by_move);
  EXPECT_EQ(1u, by_move.DictSize());
}

TEST(ListValueTest, AppendsKeepOrderAndApplyTheFiniteRule) {
  ListValue list;
  list.Append(std::make_unique<Value>("first"));
  list.AppendBoolean(true);
  list.AppendInteger(2);
  list.AppendDouble(std::nan(""));
  list.AppendString("s");
  list.AppendString(u"\u00E9");
  list.AppendStrings(std::vector<std::string>{"x", "y"});
  list.AppendStrings(std::vector<string16>{u"z"});

  ListValue expected;
  Value::ListStorage storage;
  storage.emplace_back("first");
  storage.emplace_back(true);
  storage.emplace_back(2);
  storage.emplace_back(0.0);
  storage.emplace_back("s");
  storage.emplace_back("\xC3\xA9");
  storage.emplace_back("x");
  storage.emplace_back("y");
  storage.emplace_back("z");
  EXPECT_EQ(Value(std::move(storage)), list);
}

TEST(ListValueTest, AppendIfNotPresentComparesWithTypes) {
  ListValue list;
  list.AppendDouble(1.0);
  EXPECT_TRUE(list.AppendIfNotPresent(std::make_unique<Value>(1)));
  EXPECT_FALSE(list.AppendIfNotPresent(std::make_unique<Value>(1)));
  EXPECT_EQ(2u, list.GetList().size());
}

TEST(ValueTest, TypesStreamByNameAndOutOfRangeNumbersByIndex) {
  struct {
    Value::Type type;
    const char* expected;
  } kCases[] = {
      {Value::Type::NONE, "null"},
      {Value::Type::BOOLEAN, "boolean"},
      {Value::Type::INTEGER, "integer"},
      {Value::Type::DOUBLE, "double"},
      {Value::Type::STRING, "string"},
      {Value::Type::BINARY, "binary"},
      {Value::Type::DICTIONARY, "dictionary"},
      {Value::Type::LIST, "list"},
      {Value::Type::DESTROYED, "Invalid Type (index = 8)"},
      {static_cast<Value::Type>(9), "Invalid Type (index = 9)"},
  };
  for (const auto& c : kCases) {
    std::ostringstream out;
    out << c.type;
    EXPECT_EQ(c.expected, out.str());
  }
}

TEST(ValueTest, StreamsAsPrettyJSON) {
  DictionaryValue dict;
  dict.SetInteger("a", 1);
  std::ostringstream out;
  out << dict;
  EXPECT_EQ("{\n   \"a\": 1\n}\n", out.str());

  // A refused value leaves the writer's partial text.
  std::ostringstream blob;
  blob << *Value::CreateWithCopiedBuffer("x", 1);
  EXPECT_EQ("\n", blob.str());
}

TEST(ValueTest, EstimatesTheMemoryHeldOutsideTheValue) {
  EXPECT_EQ(0u, Value().EstimateMemoryUsage());
  EXPECT_EQ(0u, Value(1.5).EstimateMemoryUsage());
  EXPECT_EQ(0u, Value("short").EstimateMemoryUsage());  // Held inline.
  Value long_string(std::string(100, 'x'));
  const size_t long_size = long_string.GetString().capacity() + 1;
  EXPECT_EQ(long_size, long_string.EstimateMemoryUsage());

  Value blob(Value::BlobStorage(10));
  EXPECT_EQ(blob.GetBlob().capacity(), blob.EstimateMemoryUsage());

  Value::ListStorage storage;
  storage.reserve(4);
  storage.emplace_back(std::string(100, 'x'));
  storage.emplace_back(1);
  Value list(std::move(storage));
  EXPECT_EQ(4 * sizeof(Value) + long_size, list.EstimateMemoryUsage());

  DictionaryValue dict;
  dict.SetString("k", std::string(100, 'x'));
  const std::string long_key(50, 'k');
  dict.SetInteger(long_key, 1);
  const size_t entries = dict.DictSize();
  ASSERT_EQ(2u, entries);
  size_t key_block = 0;
  for (auto item : dict.DictItems()) {
    if (item.first == long_key)
      key_block = item.first.capacity() + 1;
  }
  const size_t expected_min = entries * sizeof(Value::DictStorage::value_type) +
                              key_block + 2 * sizeof(Value) + long_size;
  // The entry storage may have grown beyond its size.
  EXPECT_LE(expected_min, dict.EstimateMemoryUsage());
  EXPECT_GE(expected_min + 2 * sizeof(Value::DictStorage::value_type),
            dict.EstimateMemoryUsage());
}

}  // namespace
}  // namespace base
