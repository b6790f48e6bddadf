/*
 * Pins down the behaviour of the value tree: construction, typed access, moves, destruction,
 * ordering, copies, key and path operations, list edits and streaming. The tests build small
 * trees, either through the setters or with helpers such as MakeList, DictOf and GetterFixture,
 * and compare results by Value equality or as compact JSON text. DictOf and Json are shared by the
 * later tests, since the repeated unnamed namespaces in this source are one namespace. Each test
 * builds its own values, so the tests need no particular order. Statements inside EXPECT_DEATH run
 * in a child process, so what they do to a value is not seen by the lines after them.
 */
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
  // Constructs the value in place in the raw bytes. Nothing destroys it automatically, so a test
  // that skips Destroy leaves the payload allocated.
  template <typename... Args>
  explicit ManualValue(Args&&... args) {
    new (storage_) Value(std::forward<Args>(args)...);
  }
  // The storage is declared as bytes, so launder is needed to get a usable pointer to the Value
  // that lives in them.
  Value& value() { return *std::launder(reinterpret_cast<Value*>(storage_)); }
  // May be called on a value that is already destroyed; a death test below does exactly that.
  void Destroy() { value().~Value(); }

 private:
  // A byte array alone has an alignment of 1, which would be too weak for a Value.
  alignas(Value) unsigned char storage_[sizeof(Value)];
};

// Builds a vector of INTEGER values in the given order, ready to be moved into a LIST value.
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
  // The length of 5 cuts off the exclamation mark, which shows that the view's size is respected
  // and the terminator is not searched for.
  EXPECT_EQ("piece", Value(StringPiece("piece!", 5)).GetString());
  EXPECT_EQ("moved", Value(std::string("moved")).GetString());
  // A NUL inside a view is kept; NUL-terminated text stops at it.
  EXPECT_EQ(std::string("a\0b", 3), Value(StringPiece("a\0b", 3)).GetString());
  EXPECT_EQ("a", Value("a\0b").GetString());

  // Where char is signed, '\xFF' is -1. The blob must still hold the byte 0xFF.
  std::vector<char> chars = {'\x01', '\xFF'};
  EXPECT_EQ((Value::BlobStorage{0x01, 0xFF}), Value(chars).GetBlob());
  const uint8_t bytes[] = {7, 8, 9};
  EXPECT_EQ((Value::BlobStorage{7, 8, 9}),
            Value(span<const uint8_t>(bytes)).GetBlob());
  // The size is passed separately because the buffer starts with a NUL.
  auto copied = Value::CreateWithCopiedBuffer("\x00\x80", 2);
  EXPECT_EQ((Value::BlobStorage{0x00, 0x80}), copied->GetBlob());

  Value list(MakeList({1, 2}));
  ASSERT_TRUE(list.is_list());
  EXPECT_EQ(2u, list.GetList().size());
  EXPECT_EQ(2, list.GetList()[1].GetInt());
}

// Naming a type without a payload gives false, zero or an empty container, so the typed getters
// work at once.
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
  // 9 is one more than the index of DESTROYED, so this is a number that no enumerator has.
  EXPECT_DEATH(Value{static_cast<Value::Type>(9)}, "Check failed: false");
}

// NaN and both infinities are stored as zero, while the type stays DOUBLE.
TEST(ValueTest, DoublesAreAlwaysFinite) {
  const double kNonFinite[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  for (double d : kNonFinite) {
    SCOPED_TRACE(d);
    Value v(d);
    ASSERT_TRUE(v.is_double());
    EXPECT_EQ(0.0, v.GetDouble());
    // EXPECT_EQ cannot tell -0.0 from 0.0, so the sign is tested on its own. It matters for
    // negative infinity, which must become plain zero.
    EXPECT_FALSE(std::signbit(v.GetDouble()));
  }
  // Negative zero is finite, so it is stored unchanged and survives Clone, yet it equals positive
  // zero.
  Value minus_zero(-0.0);
  EXPECT_TRUE(std::signbit(minus_zero.GetDouble()));
  EXPECT_EQ(Value(0.0), minus_zero);
  EXPECT_TRUE(std::signbit(minus_zero.Clone().GetDouble()));
}

TEST(ValueTest, SixteenBitTextIsStoredAsUTF8) {
  EXPECT_EQ("a\xC3\xA9", Value(u"a\u00E9").GetString());
  // The pair D83D DE00 encodes U+1F600, which takes four bytes in UTF-8. The array ends in 0
  // because it is passed as a bare pointer.
  const char16 surrogate_pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ("\xF0\x9F\x98\x80", Value(surrogate_pair).GetString());
  // A low surrogate without a high one before it becomes U+FFFD, bytes EF BF BD. The array has no
  // terminator, so its length is given.
  const char16 lone[] = {'x', 0xDC00};
  EXPECT_EQ("x\xEF\xBF\xBD", Value(StringPiece16(lone, 2)).GetString());
}

TEST(ValueTest, GetDoubleReadsAnIntegerExactly) {
  EXPECT_EQ(7.0, Value(7).GetDouble());
  // A double has 53 significant bits, so even the smallest int converts without rounding.
  EXPECT_EQ(-2147483648.0, Value(std::numeric_limits<int>::min()).GetDouble());
}

// Each getter names its own type check in the message, and the patterns escape the parentheses
// because they are regular expressions.
TEST(ValueDeathTest, TypedGettersRefuseOtherTypes) {
  Value d(7.0);
  Value s("x");
  EXPECT_DEATH(d.GetInt(), "Check failed: is_int\\(\\)");
  EXPECT_DEATH(s.GetBool(), "Check failed: is_bool\\(\\)");
  EXPECT_DEATH(d.GetString(), "Check failed: is_string\\(\\)");
  EXPECT_DEATH(s.GetBlob(), "Check failed: is_blob\\(\\)");
  EXPECT_DEATH(s.GetList(), "Check failed: is_list\\(\\)");
  EXPECT_DEATH(s.TakeList(), "Check failed: is_list\\(\\)");
  // GetDouble accepts two types, so its refusal is expected as a plain false rather than as a
  // single type check.
  EXPECT_DEATH(s.GetDouble(), "Check failed: false");
  EXPECT_DEATH(s.DictItems(), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(s.DictSize(), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(s.DictEmpty(), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(Value::AsDictionaryValue(s), "Check failed: val.is_dict\\(\\)");
  EXPECT_DEATH(Value::AsListValue(s), "Check failed: val.is_list\\(\\)");
}

// These getters report a mismatch by returning false and leave the out parameter as it was. The
// sentinel values make a stray write visible.
TEST(ValueTest, OutParameterGettersWriteOnlyOnAMatch) {
  Value b(true), i(3), d(1.5), s("text");

  bool out_bool = false;
  EXPECT_TRUE(b.GetAsBoolean(&out_bool));
  EXPECT_TRUE(out_bool);
  EXPECT_FALSE(i.GetAsBoolean(&out_bool));
  // A null out parameter is allowed and turns the call into a type test.
  EXPECT_TRUE(b.GetAsBoolean(nullptr));

  int out_int = -1;
  EXPECT_FALSE(d.GetAsInteger(&out_int));  // A double is not an integer.
  EXPECT_EQ(-1, out_int);
  EXPECT_FALSE(b.GetAsInteger(&out_int));
  EXPECT_TRUE(i.GetAsInteger(&out_int));
  EXPECT_EQ(3, out_int);

  double out_double = -1;
  // An INTEGER widens to a double here, although a DOUBLE is refused by GetAsInteger above.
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
  // The piece points at the text inside the value, not at a copy, so it is good only while s lives
  // and keeps its text.
  EXPECT_EQ(s.GetString().data(), out_piece.data());
  const Value* out_value = nullptr;
  // This overload hands back the value itself.
  EXPECT_TRUE(s.GetAsString(&out_value));
  EXPECT_EQ(&s, out_value);
  // A bare nullptr would fit several overloads; the cast selects the std::string one.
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
  // out_dict still holds the address from the match above, so the next line would notice a write
  // made by the failed call.
  EXPECT_FALSE(list.GetAsDictionary(&out_dict));
  EXPECT_EQ(&dict, out_dict);
}

// Moving takes the payload but leaves the type tag, so the source can still be read through the
// getter of its type.
TEST(ValueTest, MovedFromValueKeepsItsTypeWithAnEmptyPayload) {
  // A hundred characters are well beyond what common std::string implementations hold inline, so
  // this covers a heap buffer. The two-character text below covers the inline case.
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
  // Moves a DictionaryValue into a plain Value. The source stays a dictionary with no entries.
  Value dict2(std::move(dict));
  EXPECT_TRUE(dict.is_dict());
  EXPECT_TRUE(dict.DictEmpty());
  EXPECT_EQ(1u, dict2.DictSize());

  Value blob(Value::BlobStorage{1, 2});
  Value blob2(std::move(blob));
  EXPECT_TRUE(blob.GetBlob().empty());

  // Numbers have nothing to give away, so the source keeps its number.
  Value i(5);
  Value i2(std::move(i));
  EXPECT_EQ(5, i.GetInt());
  Value d(2.5);
  Value d2(std::move(d));
  EXPECT_EQ(2.5, d.GetDouble());
}

TEST(ValueTest, MoveAssignmentReplacesTypeAndPayload) {
  // The target starts as text, so the assignment must release a payload of one type and take over
  // another.
  Value target("old text");
  Value source(MakeList({4}));
  target = std::move(source);
  ASSERT_TRUE(target.is_list());
  EXPECT_EQ(4, target.GetList()[0].GetInt());
  EXPECT_TRUE(source.is_list());
  EXPECT_TRUE(source.GetList().empty());
}

TEST(ValueTest, LongListsAndDictionariesAreReplacedAndDestroyedWhole) {
  // Long enough that destroying them asks the allocator for large blocks
  // in between; the sanitizers check that every block goes exactly once.
  Value list(Value::Type::LIST);
  // Every third element is a plain integer and the others are dictionaries with a 40-character
  // text, so the list mixes elements with and without allocations of their own.
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) {
      list.Append(i);
      continue;
    }
    Value member(Value::Type::DICTIONARY);
    member.SetStringKey("text",
                        std::string(40, static_cast<char>('a' + i % 26)));
    member.SetIntKey("n", i);
    list.Append(std::move(member));
  }
  Value dict(Value::Type::DICTIONARY);
  for (int i = 0; i < 1000; ++i)
    dict.SetKey(std::to_string(i), Value(std::string(40, 'x')));
  ASSERT_EQ(1000u, list.GetList().size());
  // 998 leaves remainder 2 when divided by 3, so that element is one of the dictionaries.
  EXPECT_EQ(998, *list.GetList()[998].FindIntKey("n"));

  // Releases a thousand list elements and takes over a thousand dictionary entries in a single
  // assignment.
  list = std::move(dict);
  ASSERT_TRUE(list.is_dict());
  EXPECT_EQ(1000u, list.DictSize());
  EXPECT_EQ(std::string(40, 'x'), *list.FindStringKey("999"));
}

TEST(ValueTest, MoveAssignmentFromInsideItsOwnTreeKeepsTheChild) {
  // The child lives in storage that assigning to its parent releases.
  DictionaryValue parent;
  // Builds {a: {b: "zzz..."}}. The 64 characters lie outside the string object, so reading them
  // after an early release would show up under the sanitizers.
  parent.SetString("a.b", std::string(64, 'z'));
  // Refers to the inner dictionary, which is owned by the parent that is about to be overwritten.
  Value& child = parent.DictItems().begin()->second;
  Value& parent_value = parent;
  // The inner dictionary must be taken out before the parent's old entries are released.
  // Afterwards the parent is {b: "zzz..."}, one level shallower.
  parent_value = std::move(child);
  ASSERT_TRUE(parent_value.is_dict());
  ASSERT_EQ(1u, parent_value.DictSize());
  EXPECT_EQ("b", parent_value.DictItems().begin()->first);
  EXPECT_EQ(std::string(64, 'z'),
            parent_value.DictItems().begin()->second.GetString());

  Value list(MakeList({1, 2}));
  // The same hazard with a list: its second element replaces the list that owns it, leaving the
  // INTEGER 2.
  list = std::move(list.GetList()[1]);
  EXPECT_EQ(Value(2), list);

  Value self("same");
  // Source and target are one object, and its text must survive.
  Value& alias = self;
  self = std::move(alias);
  EXPECT_EQ("same", self.GetString());
}

TEST(ValueDeathTest, UsingADestroyedValueIsFatal) {
  // The destructor leaves a DESTROYED tag behind, and the later operations recognise a dead value
  // by it. ManualValue keeps the bytes in place so that the tag can be read.
  ManualValue destroyed_twice(Value::Type::LIST);
  destroyed_twice.Destroy();
  EXPECT_EQ(Value::Type::DESTROYED, destroyed_twice.value().type());
  EXPECT_DEATH(destroyed_twice.Destroy(), "Check failed: false");

  ManualValue moved_from("text");
  moved_from.Destroy();
  // The name refers to the use made of it here: the value is already destroyed, and moving from it
  // must die instead of reading the released text.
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
  // Both operands carry the DESTROYED tag, so a difference in type cannot settle the comparison.
  EXPECT_DEATH((void)(moved_from.value() == other.value()),
               "Check failed: false");
  EXPECT_DEATH((void)(moved_from.value() < other.value()),
               "Check failed: false");
  // Assigning to a destroyed value releases its payload a second time.
  EXPECT_DEATH(other.value() = Value(1), "Check failed: false");
}

TEST(ValueTest, EqualityComparesTypeThenPayload) {
  EXPECT_EQ(Value(), Value());
  // Types are compared first, so 1 and 1.0 differ even though GetDouble returns the same number
  // for both.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(false), Value(0));
  EXPECT_EQ(Value(0.0), Value(-0.0));
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
  EXPECT_NE(Value("abc"), Value("abd"));
  // The stored length counts, so a trailing NUL makes two texts different.
  EXPECT_NE(Value(StringPiece("a\0", 2)), Value("a"));
  EXPECT_EQ(Value(Value::BlobStorage{1, 2}), Value(Value::BlobStorage{1, 2}));
  EXPECT_NE(Value(Value::BlobStorage{1}), Value(Value::BlobStorage{1, 2}));
  EXPECT_EQ(Value(MakeList({1, 2})), Value(MakeList({1, 2})));
  EXPECT_NE(Value(MakeList({1, 2})), Value(MakeList({2, 1})));

  DictionaryValue a, b;
  a.SetInteger("x", 1);
  a.SetString("y.z", "deep");
  b.SetString("y.z", "deep");
  // At this point a has the extra entry x, so the dictionaries differ in size as well as in
  // content.
  EXPECT_NE(a, b);
  b.SetInteger("x", 1);
  EXPECT_EQ(a, b);
  // Equals takes a pointer and must agree with operator== both before and after the change to b.
  EXPECT_TRUE(a.Equals(&b));
  b.SetString("y.z", "other");
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.Equals(&b));
}

// Each row is strictly less than the next.
TEST(ValueTest, OrderingIsAStrictWeakOrderByTypeThenPayload) {
  // Builds a dictionary with one entry and returns it as a plain Value, so that it can go into the
  // vector.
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
  // A text that is a prefix of another comes first, and after that the first difference decides:
  // "ab", "abc", "b".
  ascending.emplace_back("ab");
  ascending.emplace_back("abc");
  ascending.emplace_back("b");
  ascending.emplace_back(Value::BlobStorage{0x7F});
  ascending.emplace_back(Value::BlobStorage{0x80});  // Bytes are unsigned.
  ascending.emplace_back(Value::Type::DICTIONARY);
  ascending.push_back(dict("a", 1));
  // Entries compare by key before value. {a: 1} precedes {a: 2}, and {b: 0} follows both although
  // its number is the smallest.
  ascending.push_back(dict("a", 2));
  ascending.push_back(dict("b", 0));
  ascending.emplace_back(Value::Type::LIST);
  ascending.emplace_back(MakeList({1}));
  // [1] is a prefix of [1, 0], and [2] is greater than both because its first element already
  // decides.
  ascending.emplace_back(MakeList({1, 0}));
  ascending.emplace_back(MakeList({2}));

  // Runs over all 400 ordered pairs of the 20 values, including each value against itself. The
  // positions say what every operator must return, so one misplaced row fails against several
  // neighbours.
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
  // Gives the tree a nested list with a blob in it, so the copies have to go through several
  // payload types and more than one level.
  auto list = std::make_unique<ListValue>();
  list->AppendInteger(1);
  list->Append(Value::CreateWithCopiedBuffer("\x01", 1));
  original.Set("list", std::move(list));
  original.SetDouble("d", -0.0);

  Value clone = original.Clone();
  EXPECT_EQ(original, clone);
  // Changes a nested text in the clone. If the two trees shared the inner dictionary, the original
  // would change as well and they would still be equal.
  static_cast<DictionaryValue&>(clone).SetString("a.b", "changed");
  EXPECT_NE(original, clone);

  std::unique_ptr<DictionaryValue> deep = original.CreateDeepCopy();
  EXPECT_EQ(original, *deep);
  // DeepCopy returns a bare pointer that the caller owns, so it goes straight into a unique_ptr.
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
  // 'B' is 0x42 and 'a' is 0x61, which puts it ahead of the lower-case keys.
  dict.SetInteger("B", 0);  // Upper case sorts first in byte order.

  std::string keys;
  for (auto item : dict.DictItems())
    keys += item.first;
  EXPECT_EQ("Babc", keys);

  std::string reversed;
  const Value& const_dict = dict;
  // rbegin and rend come from separate DictItems calls, which is fine as long as the dictionary
  // does not change between them.
  for (auto it = const_dict.DictItems().rbegin();
       it != const_dict.DictItems().rend(); ++it) {
    reversed += it->first;
  }
  EXPECT_EQ("cbaB", reversed);

  // The mutable form reaches the stored values.
  for (auto item : dict.DictItems())
    item.second = Value(item.second.GetInt() * 10);
  // The entries are now B:0, a:10, b:20, c:30. One step reaches a, the postfix increment still
  // yields a while moving on to b, and the decrement returns to a.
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
  // The elements move out to the caller, and the value stays a LIST that can be filled again.
  Value::ListStorage taken = list.TakeList();
  EXPECT_EQ(2u, taken.size());
  EXPECT_TRUE(list.is_list());
  EXPECT_TRUE(list.GetList().empty());
}

TEST(ValueDeathTest, ListRangePositionsAreChecked) {
  Value list(MakeList({1}));
  auto view = list.GetList();
  // Index 1 is one past the only element. The empty pattern accepts any message, so just the death
  // itself is tested.
  EXPECT_DEATH(view[1], "");
  // Holding the end position is allowed; reading through it is what dies.
  EXPECT_DEATH(*view.end(), "current_ != end_");
}

TEST(ValueTest, UniquePtrConversionsMoveTheValue) {
  auto heap = std::make_unique<Value>("x");
  // The value is moved out of the heap object, and ToUniquePtrValue moves it into a new one. v
  // keeps its STRING type afterwards, as any source of a move does.
  Value v = Value::FromUniquePtrValue(std::move(heap));
  EXPECT_EQ("x", v.GetString());
  std::unique_ptr<Value> back = Value::ToUniquePtrValue(std::move(v));
  EXPECT_EQ("x", back->GetString());
  EXPECT_TRUE(v.is_string());
}

TEST(DictionaryValueTest, SetSplitsThePathAtEveryDot) {
  // Each row gives a path and the whole tree expected after storing "v" there in a dictionary that
  // already holds {"s": "old"}.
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
    // Set returns the address of the stored value inside the tree, so the caller can go on working
    // with it.
    Value* stored = dict.Set(c.path, std::make_unique<Value>("v"));
    EXPECT_EQ("v", stored->GetString());
    // The stream operator writes indented JSON. Dropping blanks and newlines leaves a form that
    // fits on one line of the table.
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
  // "a" holds a text and cannot have children, so it gives way to a new dictionary and the text is
  // lost. SetPath on a plain Value refuses in the same situation.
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
  // Returns the list at its new place in the tree, since the unique_ptr passed in has given up
  // ownership.
  ListValue* stored_list = dict.SetList("a.f", std::move(list));
  ASSERT_TRUE(stored_list->is_list());

  // The members are cloned into a vector so that they can be checked by position. Key order makes
  // them b, c, d, e, f whatever the order of the calls.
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

// From turns an owned Value into the derived type when the stored type matches, and gives an empty
// pointer for another type or for null.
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
  // The mapped type of the storage is a unique_ptr to Value, so each value is an allocation of its
  // own.
  storage.try_emplace("k", std::make_unique<Value>(3));
  // Passing the storage as an lvalue copies it, so it still has its entry for the move below.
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
  // NaN goes through the same finite rule as the constructor and is stored as 0.0.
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
  // Comparing whole lists checks the order, the count of nine and the type of each element at
  // once.
  EXPECT_EQ(Value(std::move(storage)), list);
}

TEST(ListValueTest, AppendIfNotPresentComparesWithTypes) {
  ListValue list;
  list.AppendDouble(1.0);
  // The list holds the DOUBLE 1.0, which does not equal the INTEGER 1, so the first call appends.
  // The second call finds the integer it has just added and returns false.
  EXPECT_TRUE(list.AppendIfNotPresent(std::make_unique<Value>(1)));
  EXPECT_FALSE(list.AppendIfNotPresent(std::make_unique<Value>(1)));
  EXPECT_EQ(2u, list.GetList().size());
}

// Streaming a type that constructors refuse is not fatal: it prints the number, so that a
// diagnostic can be written for a damaged value.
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
  // Pretty output indents by three spaces and ends in a newline.
  EXPECT_EQ("{\n   \"a\": 1\n}\n", out.str());

  // A refused value leaves the writer's partial text.
  std::ostringstream blob;
  // JSON has no form for binary data, so just the final newline is left.
  blob << *Value::CreateWithCopiedBuffer("x", 1);
  EXPECT_EQ("\n", blob.str());
}

TEST(ValueTest, EstimatesTheMemoryHeldOutsideTheValue) {
  EXPECT_EQ(0u, Value().EstimateMemoryUsage());
  EXPECT_EQ(0u, Value(1.5).EstimateMemoryUsage());
  EXPECT_EQ(0u, Value("short").EstimateMemoryUsage());  // Held inline.
  Value long_string(std::string(100, 'x'));
  // The block of a long text is its capacity plus one byte for the terminator.
  const size_t long_size = long_string.GetString().capacity() + 1;
  EXPECT_EQ(long_size, long_string.EstimateMemoryUsage());

  Value blob(Value::BlobStorage(10));
  EXPECT_EQ(blob.GetBlob().capacity(), blob.EstimateMemoryUsage());

  Value::ListStorage storage;
  // Room for four with two in use: the estimate counts reserved slots, so it is 4 * sizeof(Value)
  // plus the block of the long text.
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
  // The size is taken from the key as stored, because its capacity need not equal that of
  // long_key.
  size_t key_block = 0;
  for (auto item : dict.DictItems()) {
    if (item.first == long_key)
      key_block = item.first.capacity() + 1;
  }
  // Adds up two entries, the block of the long key, the two Values allocated behind the entries
  // and the block of the long text. The key "k" is short enough to be inline and adds nothing.
  const size_t expected_min = entries * sizeof(Value::DictStorage::value_type) +
                              key_block + 2 * sizeof(Value) + long_size;
  // The entry storage may have grown beyond its size.
  EXPECT_LE(expected_min, dict.EstimateMemoryUsage());
  // Allows up to two unused entry slots, since the vector behind the dictionary chooses its own
  // growth.
  EXPECT_GE(expected_min + 2 * sizeof(Value::DictStorage::value_type),
            dict.EstimateMemoryUsage());
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// Parses the little tree notation of these tests through the public setters:
// a dictionary built from (path, integer) pairs with SetIntPath.
Value DictOf(std::initializer_list<std::pair<const char*, int>> members) {
  // Dots in a member's path create inner dictionaries. The result of SetIntPath is ignored, so a
  // pair that has to pass through an earlier integer is dropped: {{"a", 5}, {"a.b", 1}} gives just
  // {a: 5}.
  Value dict(Value::Type::DICTIONARY);
  for (const auto& member : members)
    dict.SetIntPath(member.first, member.second);
  return dict;
}

// Strips blanks and newlines from the pretty output. It does so inside keys and texts too, so a
// test that compares through it should not use texts whose spaces matter.
std::string Json(const Value& value) {
  std::ostringstream out;
  out << value;
  std::string compact;
  for (char c : out.str()) {
    if (c != ' ' && c != '\n')
      compact.push_back(c);
  }
  return compact;
}

TEST(ValueKeyTest, TypedLookupsMatchOnlyTheirType) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetBoolKey("b", true);
  dict.SetIntKey("i", 3);
  dict.SetDoubleKey("d", 3.0);
  dict.SetStringKey("s", "text");
  dict.SetKey("blob", Value(Value::BlobStorage{1}));
  dict.SetKey("dict", Value(Value::Type::DICTIONARY));
  dict.SetKey("list", Value(Value::Type::LIST));

  // The finders return an empty optional or a null pointer when the key is missing or has another
  // type. EXPECT_TRUE and EXPECT_FALSE on them therefore test presence, not the stored value.
  EXPECT_EQ(true, dict.FindBoolKey("b"));
  EXPECT_FALSE(dict.FindBoolKey("i"));
  EXPECT_EQ(3, dict.FindIntKey("i"));
  EXPECT_FALSE(dict.FindIntKey("d"));       // A double is not an integer ...
  EXPECT_EQ(3.0, dict.FindDoubleKey("i"));  // ... but an integer reads as one.
  EXPECT_EQ(3.0, dict.FindDoubleKey("d"));
  EXPECT_FALSE(dict.FindDoubleKey("s"));
  ASSERT_TRUE(dict.FindStringKey("s"));
  EXPECT_EQ("text", *dict.FindStringKey("s"));
  EXPECT_FALSE(dict.FindStringKey("i"));
  ASSERT_TRUE(dict.FindBlobKey("blob"));
  EXPECT_EQ(1u, dict.FindBlobKey("blob")->size());
  EXPECT_FALSE(dict.FindBlobKey("s"));
  EXPECT_TRUE(dict.FindDictKey("dict"));
  EXPECT_FALSE(dict.FindDictKey("list"));
  EXPECT_TRUE(dict.FindListKey("list"));
  EXPECT_FALSE(dict.FindListKey("dict"));
  // The type must match exactly here: the integer is not reported as a DOUBLE, although
  // FindDoubleKey converts it.
  EXPECT_TRUE(dict.FindKeyOfType("i", Value::Type::INTEGER));
  EXPECT_FALSE(dict.FindKeyOfType("i", Value::Type::DOUBLE));
  EXPECT_FALSE(dict.FindKey("absent"));
  EXPECT_FALSE(dict.FindIntKey("absent"));

  *dict.FindStringKey("s") = "changed";
  EXPECT_EQ("changed", dict.FindKey("s")->GetString());
}

TEST(ValueKeyTest, SettersReplaceInPlaceAndReturnTheStoredValue) {
  Value dict(Value::Type::DICTIONARY);
  Value* stored = dict.SetKey("k", Value(1));
  // The returned pointer is the address at which a lookup finds the value.
  EXPECT_EQ(stored, dict.FindKey("k"));
  // Replacing keeps the one entry; the key is taken whole.
  dict.SetKey(std::string("k"), Value("two"));
  dict.SetStringKey("a.b", u"\u00E9");
  // A null key is taken as the empty key, which appears first in the output below.
  dict.SetKey(static_cast<const char*>(nullptr), Value(true));
  dict.SetDoubleKey("nan", std::nan(""));
  dict.SetStringKey("moved", std::string("m"));
  dict.SetStringKey("piece", StringPiece("pq", 1));
  EXPECT_EQ(
      R"({"":true,"a.b":"é","k":"two","moved":"m","nan":0.0,"piece":"p"})",
      Json(dict));

  EXPECT_TRUE(dict.RemoveKey("k"));
  EXPECT_FALSE(dict.RemoveKey("k"));
  std::optional<Value> extracted = dict.ExtractKey("moved");
  ASSERT_TRUE(extracted);
  EXPECT_EQ("m", extracted->GetString());
  EXPECT_FALSE(dict.ExtractKey("moved"));
  // Six entries were stored. Removing "k" and extracting "moved" leaves "", "a.b", "nan" and
  // "piece".
  EXPECT_EQ(4u, dict.DictSize());
}

TEST(ValuePathTest, FindSplitsDottedPaths) {
  Value tree(Value::Type::DICTIONARY);
  tree.SetIntPath("a.b", 1);
  tree.SetKey("x.y", Value(3));  // One key with a dot in it.
  tree.SetStringKey("s", "t");
  // The tree is now {a: {"": {c: 2}, b: 1}, s: "t", "x.y": 3}, with an empty key inside a for the
  // doubled-dot case.
  tree.FindDictKey("a")->SetKey("", DictOf({{"c", 2}}));

  // The expected column holds addresses in the tree, so a lookup that returned an equal value from
  // elsewhere would fail. "x.y" is not found because the path splits into x and y, and the root
  // has no key x.
  struct {
    const char* path;
    const Value* expected;  // Null for "not found".
  } kCases[] = {
      {"a.b", tree.FindDictKey("a")->FindKey("b")},
      // A single trailing dot adds no component.
      {"a.", tree.FindKey("a")},
      {"", &tree},
      // A doubled dot names the empty key.
      {"a..c", tree.FindDictKey("a")->FindDictKey("")->FindKey("c")},
      {".", nullptr},
      {"x.y", nullptr},
      {"s.t", nullptr},
      {"a.b.c", nullptr},
      {"absent", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, tree.FindPath(c.path));
    // The const overload must reach the very same object.
    EXPECT_EQ(c.expected, std::as_const(tree).FindPath(c.path));
  }
  EXPECT_EQ(1, tree.FindIntPath("a.b"));
  EXPECT_FALSE(tree.FindIntPath("a."));  // A dictionary, not an integer.
  EXPECT_EQ(1.0, tree.FindDoublePath("a.b"));
  EXPECT_FALSE(tree.FindBoolPath("a.b"));
  // "s" has no dot, so the path is a single key.
  EXPECT_EQ("t", *tree.FindStringPath("s"));
  EXPECT_TRUE(tree.FindDictPath("a"));
  EXPECT_FALSE(tree.FindListPath("a"));
  EXPECT_FALSE(tree.FindBlobPath("a.b"));
  EXPECT_TRUE(tree.FindPathOfType("a.b", Value::Type::INTEGER));
}

TEST(ValuePathTest, SetCreatesMissingDictionariesOrRefusesWithoutChange) {
  // Each row has a starting tree, a path, whether storing 1 there succeeds, and the tree
  // afterwards. A refused call must leave the tree as it was: with a = 5, "a.b.c" would have to
  // pass through an integer. The path "a." has the single component a, so it overwrites the 5.
  struct {
    Value tree;
    const char* path;
    bool stored;
    const char* expected;
  } kCases[] = {
      {DictOf({}), "a.b.c", true, R"({"a":{"b":{"c":1}}})"},
      {DictOf({{"a", 5}}), "a.b.c", false, R"({"a":5})"},
      {DictOf({{"a", 5}}), "a.", true, R"({"a":1})"},
      {DictOf({}), "", true, R"({"":1})"},
      {DictOf({}), ".a", true, R"({"":{"a":1}})"},
      {DictOf({{"a", 5}}), "b.c", true, R"({"a":5,"b":{"c":1}})"},
  };
  for (auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Value& tree = c.tree;
    // Returns null when refused and otherwise the stored value, which is compared with what was
    // passed in.
    Value* stored = tree.SetIntPath(c.path, 1);
    EXPECT_EQ(c.stored, stored != nullptr);
    if (stored) {
      EXPECT_EQ(Value(1), *stored);
    }
    EXPECT_EQ(c.expected, Json(tree));
  }

  // Not a dictionary: refused, not fatal.
  Value list(Value::Type::LIST);
  // SetKey on a list is fatal, whereas SetPath with a component just returns null.
  EXPECT_FALSE(list.SetPath("a", Value(1)));
  EXPECT_TRUE(list.GetList().empty());
}

TEST(ValuePathTest, ExtractPrunesDictionariesItLeavesEmpty) {
  // Removing a.b.c empties b and then a, so both disappear and d alone remains. In the second row
  // a keeps its other member and stays.
  struct {
    Value tree;
    const char* path;
    bool removed;
    const char* expected;
  } kCases[] = {
      {DictOf({{"a.b", 1}}), "a.b", true, "{}"},
      {DictOf({{"a.b", 1}, {"a.c", 2}}), "a.b", true, R"({"a":{"c":2}})"},
      {DictOf({{"a", 1}}), "a.b", false, R"({"a":1})"},
      {DictOf({{"a.b.c", 1}, {"d", 1}}), "a.b.c", true, R"({"d":1})"},
      // A path ending in a dot extracts nothing, and so does the empty one.
      {DictOf({{"a", 1}}), "a.", false, R"({"a":1})"},
      {DictOf({{"", 1}}), "", false, R"({"":1})"},
  };
  for (auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.removed, c.tree.RemovePath(c.path));
    EXPECT_EQ(c.expected, Json(c.tree));
  }

  Value tree = DictOf({{"a.b", 7}});
  // ExtractPath hands over the removed value, while RemovePath reports only whether there was one.
  std::optional<Value> extracted = tree.ExtractPath("a.b");
  ASSERT_TRUE(extracted);
  EXPECT_EQ(Value(7), *extracted);
  EXPECT_FALSE(Value(1).ExtractPath("a"));  // Not a dictionary: nothing.
}

TEST(ValuePathTest, ComponentListsTakeEachComponentWhole) {
  Value tree = DictOf({{"a.b", 1}});
  tree.SetKey("x.y", Value(2));

  // With a component list nothing is split, so {"a", "b"} equals the dotted path "a.b", and
  // {"x.y"} names the single key with a dot in it.
  EXPECT_EQ(tree.FindPath("a.b"), tree.FindPath({"a", "b"}));
  EXPECT_EQ(Value(2), *tree.FindPath({"x.y"}));
  EXPECT_FALSE(tree.FindPath({"a", "b", "c"}));
  EXPECT_TRUE(tree.FindPathOfType({"a", "b"}, Value::Type::INTEGER));
  EXPECT_FALSE(tree.FindPathOfType({"a", "b"}, Value::Type::STRING));
  // The empty list is the value itself, whatever its type.
  Value list(Value::Type::LIST);
  EXPECT_EQ(&list, list.FindPath({}));

  // Creates p as an inner dictionary holding the single key "q.r".
  const StringPiece components[] = {"p", "q.r"};
  EXPECT_EQ(Value(3),
            *tree.SetPath(span<const StringPiece>(components), Value(3)));
  EXPECT_EQ(Value(3), *tree.FindPath({"p", "q.r"}));
  EXPECT_FALSE(tree.SetPath({"a", "b", "c"}, Value(4)));  // b is an integer.

  // A failed removal prunes nothing, so p is still there for the next line, which empties it and
  // thereby removes it.
  EXPECT_FALSE(tree.RemovePath({"p", "absent"}));
  EXPECT_TRUE(tree.RemovePath({"p", "q.r"}));
  EXPECT_FALSE(tree.FindKey("p"));  // Pruned.
  // An empty list names the value itself, which has no parent to be removed from.
  EXPECT_FALSE(tree.RemovePath({}));
  EXPECT_TRUE(tree.RemovePath({"x.y"}));
  EXPECT_EQ(R"({"a":{"b":1}})", Json(tree));
}

TEST(ValueDeathTest, KeyAndPathOperationsNeedADictionary) {
  Value list(Value::Type::LIST);
  Value dict(Value::Type::DICTIONARY);
  // Using a key or path on a value that is no dictionary is a caller's mistake and therefore
  // fatal, unlike a missing key, which gives an empty result.
  EXPECT_DEATH(list.FindKey("a"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.SetKey("a", Value()), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.RemoveKey("a"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.FindPath("a.b"), "Check failed: is_dict\\(\\)");
  EXPECT_DEATH(list.MergeDictionary(&dict), "Check failed: is_dict\\(\\)");
  // The argument has its own check, and its message differs from the one for the target above.
  EXPECT_DEATH(dict.MergeDictionary(&list),
               "Check failed: dictionary->is_dict\\(\\)");
  EXPECT_DEATH(dict.Append(1), "Check failed: is_list\\(\\)");
  EXPECT_DEATH(dict.ClearList(), "Check failed: is_list\\(\\)");
  // SetPath needs at least one component to serve as the final key. With none, it is the checked
  // iterator that refuses to advance past the end of an empty range.
  EXPECT_DEATH(dict.SetPath(std::initializer_list<StringPiece>{}, Value()),
               "rhs <= end_ - current_");
}

TEST(ValueTest, MergeDictionaryRecursesOnlyIntoDictionaryPairs) {
  Value target(Value::Type::DICTIONARY);
  target.SetIntPath("a.x", 1);
  target.SetIntKey("b", 1);
  Value source(Value::Type::DICTIONARY);
  source.SetIntPath("a.y", 2);
  source.SetIntPath("b.z", 3);
  // A copy taken beforehand shows that merging leaves the source unchanged.
  const Value source_before = source.Clone();

  // "a" is a dictionary on both sides, so x and y end up together. "b" is an integer in the target
  // and a dictionary in the source, so the source's version replaces it.
  target.MergeDictionary(&source);
  EXPECT_EQ(R"({"a":{"x":1,"y":2},"b":{"z":3}})", Json(target));
  EXPECT_EQ(source_before, source);

  // Anything but a dictionary pair is cloned over what was there.
  Value replaced = DictOf({{"a.x", 1}});
  const Value one = DictOf({{"a", 1}});
  // The reverse case: an integer in the source replaces the target's whole dictionary a, including
  // x.
  replaced.MergeDictionary(&one);
  EXPECT_EQ(R"({"a":1})", Json(replaced));
}

TEST(ValueListTest, AppendsEveryForm) {
  Value list(Value::Type::LIST);
  // One call for each kind of argument. The output shows that true stays a boolean, that infinity
  // falls under the finite rule and that the view's length cuts "pq" to "p".
  list.Append(true);
  list.Append(1);
  list.Append(std::numeric_limits<double>::infinity());
  list.Append("c");
  list.Append(StringPiece("pq", 1));
  list.Append(std::string("s"));
  list.Append(u"\u00E9");
  list.Append(StringPiece16(u"w"));
  list.Append(Value(Value::Type::LIST));
  EXPECT_EQ(R"([true,1,0.0,"c","p","s","é","w",[]])", Json(list));
}

TEST(ValueListTest, InsertAndEraseByCheckedPosition) {
  Value list(MakeList({1, 3}));
  // The new element takes the given position and the 3 moves up. The returned iterator points at
  // the new element.
  auto inserted = list.Insert(list.GetList().begin() + 1, Value(2));
  EXPECT_EQ(2, inserted->GetInt());
  // The end is a valid place to insert and amounts to appending. Positions are fetched anew for
  // each call because the list has changed since.
  list.Insert(list.GetList().end(), Value(4));
  list.Insert(list.GetList().begin(), Value(0));
  EXPECT_EQ("[0,1,2,3,4]", Json(list));

  // A value taken from the list itself is moved in safely.
  list.Insert(list.GetList().begin(), std::move(list.GetList()[4]));
  EXPECT_EQ(4, list.GetList()[0].GetInt());

  // The end names no element, so nothing is erased and the call returns false.
  EXPECT_FALSE(list.EraseListIter(list.GetList().end()));
  // Moving an integer leaves its number behind, so the list was [4,0,1,2,3,4]. Erasing the front
  // copy gives back the original sequence.
  EXPECT_TRUE(list.EraseListIter(list.GetList().begin()));
  EXPECT_EQ("[0,1,2,3,4]", Json(list));

  list.ClearList();
  EXPECT_TRUE(list.is_list());
  EXPECT_TRUE(list.GetList().empty());
}

TEST(ValueListTest, EraseListValueErasesEveryEqualElement) {
  Value list(MakeList({1, 2, 1}));
  // The DOUBLE 1.0 is not equal to the INTEGER 1 and survives the erase.
  list.Append(1.0);
  EXPECT_EQ(2u, list.EraseListValue(Value(1)));
  EXPECT_EQ("[2,1.0]", Json(list));

  // The value to erase may be one of the elements.
  Value same(MakeList({5, 6, 5, 5}));
  // The argument refers into the list that is being compacted. All three fives must go even though
  // the element it refers to is itself among those erased.
  EXPECT_EQ(3u, same.EraseListValue(same.GetList()[0]));
  EXPECT_EQ("[6]", Json(same));
}

TEST(ValueListDeathTest, PositionsFromAnotherListOrStorageAreFatal) {
  Value list(MakeList({1, 2}));
  Value other(MakeList({1, 2}));
  // The two lists have equal content but separate storage, so the bounds carried by the iterator
  // give the stranger away.
  EXPECT_DEATH(list.Insert(other.GetList().begin(), Value(0)),
               "start_ == other.start_");
  EXPECT_DEATH(list.EraseListIter(other.GetList().begin()),
               "start_ == other.start_");

  // A position taken before the list changed size is stale.
  auto stale = list.GetList().begin();
  list.Append(3);
  // Growing may move the storage, which changes start_, or extend it in place, which changes only
  // end_. The pattern accepts either.
  EXPECT_DEATH(list.EraseListIter(stale),
               "(start_|end_) == other\\.(start_|end_)");
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// {a: {b: 2}, "a.b": "key", d: 1.5, s: "text", u: "\x80", bin: blob, l: []}
std::unique_ptr<DictionaryValue> GetterFixture() {
  auto dict = std::make_unique<DictionaryValue>();
  // The path form creates the dictionary a with the member b. The next line stores a separate
  // entry whose whole key is "a.b", so the two lookup styles give different answers for the same
  // text.
  dict->SetInteger("a.b", 2);
  dict->SetWithoutPathExpansion("a.b", std::make_unique<Value>("key"));
  dict->SetDouble("d", 1.5);
  dict->SetString("s", "text");
  // 0x80 is a continuation byte with no lead byte, so this text is not valid UTF-8.
  dict->SetString("u", "\x80");
  dict->Set("bin", Value::CreateWithCopiedBuffer("x", 1));
  dict->Set("l", std::make_unique<ListValue>());
  return dict;
}

TEST(DictionaryValueTest, GettersWriteOnlyWhenTheTypeMatches) {
  const auto dict = GetterFixture();

  double d = -1;
  EXPECT_TRUE(dict->GetDouble("a.b", &d));  // An INTEGER reads as a double.
  EXPECT_EQ(2.0, d);
  int i = -1;
  // The sentinel -1 shows that a refused read leaves the out parameter alone.
  EXPECT_FALSE(dict->GetInteger("d", &i));
  EXPECT_EQ(-1, i);
  EXPECT_TRUE(dict->GetInteger("a.b", &i));
  EXPECT_EQ(2, i);
  EXPECT_TRUE(dict->GetInteger("a.b", nullptr));
  bool b = false;
  EXPECT_FALSE(dict->GetBoolean("a.b", &b));

  std::string s;
  EXPECT_TRUE(dict->GetString("s", &s));
  EXPECT_EQ("text", s);
  EXPECT_FALSE(dict->GetString("a.b", &s));  // The path names an INTEGER.
  EXPECT_TRUE(dict->GetStringWithoutPathExpansion("a.b", &s));  // The key.
  EXPECT_EQ("key", s);
  string16 s16;
  EXPECT_TRUE(dict->GetString("s", &s16));
  EXPECT_EQ(u"text", s16);
  // Conversion to UTF-16 succeeds even for the ill-formed byte, which comes out as U+FFFD.
  EXPECT_TRUE(dict->GetStringWithoutPathExpansion("u", &s16));
  EXPECT_EQ(u"\uFFFD", s16);

  std::string ascii = "unchanged";
  // GetStringASCII refuses text with a byte above 0x7F, so it returns false here though the entry
  // is a string.
  EXPECT_FALSE(dict->GetStringASCII("u", &ascii));
  EXPECT_EQ("unchanged", ascii);
  EXPECT_FALSE(dict->GetStringASCII("d", &ascii));
  EXPECT_TRUE(dict->GetStringASCII("s", &ascii));
  EXPECT_EQ("text", ascii);

  const Value* value = nullptr;
  EXPECT_TRUE(dict->GetBinary("bin", &value));
  EXPECT_TRUE(value->is_blob());
  // GetBinary accepts blobs only; a text does not count as bytes.
  EXPECT_FALSE(dict->GetBinary("s", &value));
  EXPECT_TRUE(dict->Get("a", &value));
  EXPECT_TRUE(dict->Get("a.", nullptr));  // A trailing dot is ignored.
  EXPECT_FALSE(dict->Get("missing", &value));
  EXPECT_TRUE(dict->GetWithoutPathExpansion("a.b", &value));
  EXPECT_EQ("key", value->GetString());

  const DictionaryValue* inner = nullptr;
  EXPECT_TRUE(dict->GetDictionary("a", &inner));
  EXPECT_EQ(1u, inner->DictSize());
  EXPECT_FALSE(dict->GetDictionary("l", &inner));
  EXPECT_TRUE(dict->GetDictionaryWithoutPathExpansion("a", &inner));
  // The whole key "a.b" holds a text, so it cannot be read as a dictionary.
  EXPECT_FALSE(dict->GetDictionaryWithoutPathExpansion("a.b", &inner));
  const ListValue* list = nullptr;
  EXPECT_TRUE(dict->GetList("l", &list));
  EXPECT_TRUE(dict->GetListWithoutPathExpansion("l", &list));
  EXPECT_FALSE(dict->GetList("a", &list));
  EXPECT_FALSE(dict->GetBooleanWithoutPathExpansion("a.b", nullptr));
  EXPECT_TRUE(dict->GetDoubleWithoutPathExpansion("d", &d));
  EXPECT_FALSE(dict->GetIntegerWithoutPathExpansion("d", &i));

  // The mutable forms reach the stored values.
  DictionaryValue* mutable_inner = nullptr;
  ASSERT_TRUE(dict->GetDictionary("a", &mutable_inner));
  mutable_inner->SetInteger("c", 3);
  EXPECT_TRUE(dict->HasKey("a"));
  // HasKey takes its argument whole, so "a.c" is absent as a key while the path lookup on the next
  // line finds the 3.
  EXPECT_FALSE(dict->HasKey("a.c"));
  EXPECT_TRUE(dict->GetInteger("a.c", &i));
  EXPECT_EQ(3, i);
}

TEST(DictionaryValueTest, RemoveKeepsEmptiedDictionariesRemovePathPrunes) {
  // Remove follows the path and leaves an emptied parent, RemovePath drops it as well, and
  // RemoveWithoutPathExpansion takes the text as one key. The shared signature lets the table hold
  // them as member pointers.
  struct {
    const char* path;
    bool (DictionaryValue::*remove)(StringPiece, std::unique_ptr<Value>*);
    bool removed;
    const char* expected;
  } kCases[] = {
      {"a.b", &DictionaryValue::Remove, true, R"({"a":{},"x.y":3})"},
      {"a.b", &DictionaryValue::RemovePath, true, R"({"x.y":3})"},
      {"x.y", &DictionaryValue::Remove, false, R"({"a":{"b":1},"x.y":3})"},
      {"x.y", &DictionaryValue::RemoveWithoutPathExpansion, true,
       R"({"a":{"b":1}})"},
      {"a.b", &DictionaryValue::RemoveWithoutPathExpansion, false,
       R"({"a":{"b":1},"x.y":3})"},
      {"a.c", &DictionaryValue::RemovePath, false, R"({"a":{"b":1},"x.y":3})"},
      // An empty first component goes on in the same dictionary.
      {".x.y", &DictionaryValue::RemovePath, false, R"({"a":{"b":1},"x.y":3})"},
      {".a.b", &DictionaryValue::RemovePath, true, R"({"x.y":3})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // Each row starts again from {"a": {"b": 1}, "x.y": 3}.
    DictionaryValue dict;
    dict.SetInteger("a.b", 1);
    dict.SetWithoutPathExpansion("x.y", std::make_unique<Value>(3));
    std::unique_ptr<Value> out;
    EXPECT_EQ(c.removed, (dict.*c.remove)(c.path, &out));
    // out is filled exactly when something was removed.
    EXPECT_EQ(c.removed, out != nullptr);
    EXPECT_EQ(c.expected, Json(dict));
  }

  DictionaryValue dict;
  dict.SetInteger("x.y", 1);
  EXPECT_TRUE(dict.Remove("x.y", nullptr));  // The removed value is destroyed.
  EXPECT_EQ(R"({"x":{}})", Json(dict));
}

TEST(DictionaryValueTest, DeepCopyWithoutEmptyChildrenDropsEmptyContainers) {
  DictionaryValue dict;
  dict.Set("a", std::make_unique<DictionaryValue>());
  dict.Set("b", std::make_unique<ListValue>());
  // The list c holds nothing but empty containers. Dropping those leaves c itself empty, so it
  // must go as well, which requires deciding about the children before their parent.
  auto c = std::make_unique<ListValue>();
  c->Append(std::make_unique<ListValue>());
  c->Append(std::make_unique<DictionaryValue>());
  dict.Set("c", std::move(c));
  // An empty text and a null are not containers, so both stay.
  dict.SetString("d", "");
  dict.Set("e", std::make_unique<Value>());
  EXPECT_EQ(R"({"d":"","e":null})", Json(*dict.DeepCopyWithoutEmptyChildren()));

  DictionaryValue nested;
  // Everything below the root is dropped, but the caller still gets an empty dictionary and not a
  // null pointer.
  nested.Set("a.b", std::make_unique<DictionaryValue>());
  std::unique_ptr<DictionaryValue> copy = nested.DeepCopyWithoutEmptyChildren();
  ASSERT_TRUE(copy);
  EXPECT_EQ("{}", Json(*copy));

  DictionaryValue mixed;
  mixed.SetInteger("keep.x", 1);
  auto list = std::make_unique<ListValue>();
  // The empty first element disappears and the 2 moves from index 1 to index 0, so positions in
  // the copy need not match the original.
  list->Append(std::make_unique<ListValue>());
  list->AppendInteger(2);
  mixed.Set("list", std::move(list));
  EXPECT_EQ(R"({"keep":{"x":1},"list":[2]})",
            Json(*mixed.DeepCopyWithoutEmptyChildren()));
}

TEST(DictionaryValueTest, IteratorWalksInKeyOrderAndClearEmpties) {
  DictionaryValue dict;
  dict.SetInteger("b", 2);
  dict.SetInteger("a", 1);
  std::string walked;
  // The intended loop: test IsAtEnd before reading key or value, then Advance.
  for (DictionaryValue::Iterator it(dict); !it.IsAtEnd(); it.Advance())
    walked += it.key() + "=" + std::to_string(it.value().GetInt()) + ";";
  EXPECT_EQ("a=1;b=2;", walked);

  DictionaryValue::Iterator first(dict);
  // A copied iterator has a position of its own, so advancing it leaves the first where it was.
  DictionaryValue::Iterator copy(first);
  copy.Advance();
  EXPECT_EQ("a", first.key());
  EXPECT_EQ("b", copy.key());

  DictionaryValue other;
  other.SetInteger("z", 26);
  // Exchanges the contents, after which each object holds the other's entries.
  dict.Swap(&other);
  EXPECT_EQ(R"({"z":26})", Json(dict));
  EXPECT_EQ(R"({"a":1,"b":2})", Json(other));
  other.Clear();
  EXPECT_TRUE(other.DictEmpty());
  EXPECT_TRUE(DictionaryValue::Iterator(other).IsAtEnd());
}

TEST(ListValueTest, IndexGettersCheckBoundsAndTypes) {
  ListValue list;
  list.AppendInteger(2);
  list.AppendDouble(1.5);
  list.AppendString("s");
  list.Append(std::make_unique<DictionaryValue>());
  list.Append(std::make_unique<ListValue>());

  double d = 0;
  // Element 0 is an INTEGER and reads as a double, while the DOUBLE at index 1 does not read as an
  // integer.
  EXPECT_TRUE(list.GetDouble(0, &d));
  EXPECT_EQ(2.0, d);
  int i = -1;
  EXPECT_FALSE(list.GetInteger(1, &i));
  EXPECT_EQ(-1, i);
  // An index beyond the end returns false and is not fatal, unlike indexing the range from
  // GetList.
  EXPECT_FALSE(list.GetInteger(99, &i));
  EXPECT_FALSE(list.GetBoolean(0, nullptr));
  std::string s;
  EXPECT_TRUE(list.GetString(2, &s));
  string16 s16;
  EXPECT_TRUE(list.GetString(2, &s16));
  EXPECT_EQ(u"s", s16);
  const DictionaryValue* dict = nullptr;
  EXPECT_TRUE(list.GetDictionary(3, &dict));
  EXPECT_FALSE(list.GetDictionary(4, &dict));
  ListValue* inner = nullptr;
  EXPECT_TRUE(list.GetList(4, &inner));
  // Appends through the pointer from the mutable getter; the size read through Get below shows
  // that the stored list changed.
  inner->AppendInteger(7);
  const Value* value = nullptr;
  EXPECT_FALSE(list.Get(5, &value));
  EXPECT_TRUE(list.Get(4, &value));
  EXPECT_EQ(1u, value->GetList().size());
}

TEST(ListValueTest, SetFillsGapsWithNoneAndInsertRefusesPastTheEnd) {
  ListValue list;
  // A null pointer is refused before the list is touched, so no padding element appears.
  EXPECT_FALSE(list.Set(0, nullptr));
  EXPECT_TRUE(list.GetList().empty());
  // The list is empty, so indexes 0 to 2 are filled with NONE values to make room for index 3.
  EXPECT_TRUE(list.Set(3, std::make_unique<Value>(1)));
  EXPECT_EQ("[null,null,null,1]", Json(list));
  EXPECT_TRUE(list.Set(0, std::make_unique<Value>("a")));
  EXPECT_EQ(R"(["a",null,null,1])", Json(list));

  EXPECT_TRUE(list.Insert(4, std::make_unique<Value>(2)));  // At the size.
  // The list has five elements by now. Index 5 would append, but 6 would leave a gap, and unlike
  // Set, Insert does not fill gaps.
  EXPECT_FALSE(list.Insert(6, std::make_unique<Value>(3)));
  EXPECT_TRUE(list.Insert(0, std::make_unique<Value>(0)));
  EXPECT_EQ(R"([0,"a",null,null,1,2])", Json(list));
}

TEST(ListValueTest, SetRefusesAnIndexNoListCanReach) {
  ListValue list;
  list.AppendInteger(1);
  // SIZE_MAX + 1 wraps to 0; max_size() is where the storage gives up.
  const size_t kIndexes[] = {SIZE_MAX, SIZE_MAX - 1,
                             Value::ListStorage().max_size()};
  for (size_t index : kIndexes) {
    SCOPED_TRACE(index);
    // Storing at an index needs index + 1 elements. The call must refuse before resizing, which
    // the unchanged [1] confirms.
    EXPECT_FALSE(list.Set(index, std::make_unique<Value>(2)));
    EXPECT_EQ("[1]", Json(list));
  }
}

TEST(ListValueTest, RemoveByIndexOrValue) {
  ListValue list;
  for (int i : {1, 2, 1, 3})
    list.AppendInteger(i);

  std::unique_ptr<Value> out;
  // The list has four elements, so 4 is one past the last index and is refused.
  EXPECT_FALSE(list.Remove(4, &out));
  EXPECT_TRUE(list.Remove(3, &out));
  EXPECT_EQ(Value(3), *out);
  // The list was [1,2,1] after the 3 went, and dropping index 1 leaves [1,1]. A null out parameter
  // discards the element.
  EXPECT_TRUE(list.Remove(1, nullptr));
  EXPECT_EQ("[1,1]", Json(list));

  list.AppendInteger(5);
  size_t index = 99;
  // The list is [1,1,5] here. The index of the match is reported through the second argument,
  // which may be null.
  EXPECT_TRUE(list.Remove(Value(1), &index));  // Only the first of them.
  EXPECT_EQ(0u, index);
  EXPECT_EQ("[1,5]", Json(list));
  // Removal by value compares types too, so the DOUBLE 1.0 matches nothing.
  EXPECT_FALSE(list.Remove(Value(1.0), &index));
  EXPECT_TRUE(list.Remove(Value(5), nullptr));
  EXPECT_EQ("[1]", Json(list));
}

TEST(ListValueTest, EraseReturnsThePositionAtTheSameIndex) {
  ListValue list;
  for (int i : {1, 2, 3})
    list.AppendInteger(i);

  auto found = list.Find(Value(2));
  ASSERT_NE(list.GetList().end(), found);
  std::unique_ptr<Value> out;
  // The 3 slides into the erased slot, and the returned iterator points there. found must not be
  // used after this call, whereas next may.
  auto next = list.Erase(found, &out);
  EXPECT_EQ(Value(2), *out);
  EXPECT_EQ(3, next->GetInt());
  // Erasing the last element leaves nothing at that index, so the result is the new end.
  auto after_last = list.Erase(next, nullptr);
  EXPECT_EQ(list.GetList().end(), after_last);
  EXPECT_EQ("[1]", Json(list));
  // Find signals a missing value by returning the end position.
  EXPECT_EQ(std::as_const(list).GetList().end(), list.Find(Value(9)));

  ListValue other;
  other.AppendString("o");
  list.Swap(&other);
  EXPECT_EQ(R"(["o"])", Json(list));
  EXPECT_EQ("[1]", Json(other));
  // Reserving changes the room set aside, not the number of elements.
  list.Reserve(10);
  EXPECT_EQ(1u, list.GetList().size());
  list.Clear();
  EXPECT_TRUE(list.GetList().empty());
}

TEST(ListValueDeathTest, EraseAtTheEndAndSwapsWithOtherTypesAreFatal) {
  ListValue list;
  list.AppendInteger(1);
  EXPECT_DEATH(list.Erase(list.GetList().end(), nullptr),
               "list_iter != list_.end\\(\\)");
  std::unique_ptr<Value> out;
  // With an out pointer the element is read first in order to be moved out, so the iterator's own
  // check fires. Without one the list's check against the end is reached, as above.
  EXPECT_DEATH(list.Erase(list.GetList().end(), &out), "current_ != end_");

  // The cast gives the argument the static type that Swap asks for, while its stored type remains
  // DICTIONARY. That mismatch is what Swap has to catch at run time.
  Value dict(Value::Type::DICTIONARY);
  EXPECT_DEATH(list.Swap(static_cast<ListValue*>(&dict)),
               "other->is_list\\(\\)");
  DictionaryValue d;
  EXPECT_DEATH(
      d.Swap(static_cast<DictionaryValue*>(static_cast<Value*>(&list))),
      "other->is_dict\\(\\)");
}

}  // namespace
}  // namespace base
