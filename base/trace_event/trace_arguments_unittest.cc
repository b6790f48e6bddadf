/*
 * Checks how C++ values become typed cells, how the cells print, who destroys owned convertables
 * and where copied strings end up. Ownership is followed through a counter that a test convertable
 * raises in its destructor. String copies are checked by changing or destroying the emitter's
 * strings and then reading the arguments again, and by comparing pointers with the bounds of the
 * storage.
 */
#include "base/trace_event/trace_arguments.h"

#include <string.h>

#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace trace_event {
namespace {

// Counts its destructions, so that ownership moves can be followed.
class CountedConvertable : public ConvertableToTraceFormat {
 public:
  // The counter belongs to the test and must outlive the object, because the destructor writes to
  // it.
  explicit CountedConvertable(int* destroyed) : destroyed_(destroyed) {}
  ~CountedConvertable() override { ++*destroyed_; }
  void AppendAsTraceFormat(std::string* out) const override {
    out->append("{\"x\":1}");
  }

 private:
  int* const destroyed_;
};

// The underlying type's signedness chooses between the INT and UINT codes, so there is one enum of
// each kind.
enum class SignedEnum : int { kA = -1 };
enum class UnsignedEnum : unsigned { kA = 1 };

TEST(TraceArgumentsTest, CxxTypesChooseTheirTypeCodes) {
  int object = 0;
  // These are settled at compile time, so a wrong mapping stops the build. References and const
  // are stripped before the type is matched, and a char array counts as a string because it
  // converts to const char*.
  static_assert(TraceValue::TypeFor<bool>() == TRACE_VALUE_TYPE_BOOL);
  static_assert(TraceValue::TypeFor<unsigned>() == TRACE_VALUE_TYPE_UINT);
  static_assert(TraceValue::TypeFor<size_t>() == TRACE_VALUE_TYPE_UINT);
  static_assert(TraceValue::TypeFor<int64_t&>() == TRACE_VALUE_TYPE_INT);
  static_assert(TraceValue::TypeFor<SignedEnum>() == TRACE_VALUE_TYPE_INT);
  static_assert(TraceValue::TypeFor<UnsignedEnum>() == TRACE_VALUE_TYPE_UINT);
  static_assert(TraceValue::TypeFor<float>() == TRACE_VALUE_TYPE_DOUBLE);
  static_assert(TraceValue::TypeFor<int*>() == TRACE_VALUE_TYPE_POINTER);
  static_assert(TraceValue::TypeFor<const char*>() == TRACE_VALUE_TYPE_STRING);
  static_assert(TraceValue::TypeFor<const char(&)[3]>() ==
                TRACE_VALUE_TYPE_STRING);
  static_assert(TraceValue::TypeFor<const std::string&>() ==
                TRACE_VALUE_TYPE_COPY_STRING);
  static_assert(TraceValue::TypeFor<std::unique_ptr<CountedConvertable>>() ==
                TRACE_VALUE_TYPE_CONVERTABLE);

  // A named string is needed: Make rejects a temporary one at compile time, since the cell keeps
  // only a pointer to its characters.
  const std::string text = "copied";
  TraceArguments args("p", &object, "s", text);
  ASSERT_EQ(2u, args.size());
  EXPECT_EQ(TRACE_VALUE_TYPE_POINTER, args.types()[0]);
  EXPECT_EQ(&object, args.values()[0].as_pointer);
  EXPECT_STREQ("s", args.names()[1]);
  // Equal pointers show that building the arguments copies no text; that waits for CopyStringsTo.
  EXPECT_EQ(text.c_str(), args.values()[1].as_string);
}

TEST(TraceArgumentsTest, ValuesHaveAJsonAndAPlainText) {
  int destroyed = 0;
  // A bare TraceValue has no destructor, so a cell may point at this stack object. TraceArguments
  // would delete it.
  CountedConvertable convertable(&destroyed);
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // Each row gives a type code, a cell filled through the matching union member, and the expected
  // JSON and plain texts. The last row uses 9, which is no type code, and expects nothing to be
  // written.
  struct {
    unsigned char type;
    TraceValue value;
    const char* json;
    const char* plain;
  } kCases[] = {
      {TRACE_VALUE_TYPE_BOOL, {.as_bool = true}, "true", "true"},
      {TRACE_VALUE_TYPE_BOOL, {.as_bool = false}, "false", "false"},
      {TRACE_VALUE_TYPE_UINT,
       {.as_uint = std::numeric_limits<unsigned long long>::max()},
       "18446744073709551615",
       "18446744073709551615"},
      {TRACE_VALUE_TYPE_INT,
       {.as_int = std::numeric_limits<long long>::min()},
       "-9223372036854775808",
       "-9223372036854775808"},
      // Integral doubles get a fraction; exponents and fractions do not.
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = 1}, "1.0", "1.0"},
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = -3}, "-3.0", "-3.0"},
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = 0.5}, "0.5", "0.5"},
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = -0.25}, "-0.25", "-0.25"},
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = 1e300}, "1e+300", "1e+300"},
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = 1.5e-7}, "1.5e-7", "1.5e-7"},
      {TRACE_VALUE_TYPE_DOUBLE, {.as_double = kNaN}, "\"NaN\"", "NaN"},
      {TRACE_VALUE_TYPE_DOUBLE,
       {.as_double = kInf},
       "\"Infinity\"",
       "Infinity"},
      {TRACE_VALUE_TYPE_DOUBLE,
       {.as_double = -kInf},
       "\"-Infinity\"",
       "-Infinity"},
      {TRACE_VALUE_TYPE_POINTER,
       {.as_pointer = reinterpret_cast<const void*>(255)},
       "\"0xff\"",
       "0xff"},
      {TRACE_VALUE_TYPE_STRING,
       {.as_string = "a\"b\n"},
       "\"a\\\"b\\n\"",
       "a\"b\n"},
      {TRACE_VALUE_TYPE_COPY_STRING, {.as_string = "c\\"}, "\"c\\\\\"", "c\\"},
      {TRACE_VALUE_TYPE_STRING, {.as_string = nullptr}, "\"NULL\"", "NULL"},
      {TRACE_VALUE_TYPE_CONVERTABLE,
       {.as_convertable = &convertable},
       "{\"x\":1}",
       "{\"x\":1}"},
      // An empty owner would otherwise break the document at flush time.
      {TRACE_VALUE_TYPE_CONVERTABLE,
       {.as_convertable = nullptr},
       "null",
       "null"},
      {9, {.as_uint = 1}, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    // The leading character shows that the value is appended and that earlier output stays in
    // place.
    std::string json = "<";
    c.value.AppendAsJSON(c.type, &json);
    EXPECT_EQ(std::string("<") + c.json, json);
    std::string plain;
    c.value.AppendAsString(c.type, &plain);
    EXPECT_EQ(c.plain, plain);
  }
}

TEST(TraceArgumentsTest, TheArrayFormTakesAtMostTwo) {
  const char* names[] = {"a", "b", "c"};
  const unsigned char types[] = {TRACE_VALUE_TYPE_INT, TRACE_VALUE_TYPE_BOOL,
                                 TRACE_VALUE_TYPE_INT};
  // Cells are passed as bit patterns: -2 wraps to 18446744073709551614 here and reads back as -2
  // through the INT code.
  const unsigned long long values[] = {static_cast<unsigned long long>(-2), 1,
                                       3};
  // Three entries are offered, and the third is dropped by the limit of kMaxSize.
  TraceArguments args(3, names, types, values);
  std::string text;
  args.AppendDebugString(&text);
  EXPECT_EQ("TraceArguments(a=int(-2), b=bool(true))", text);

  const char* no_name[] = {nullptr};
  const unsigned char bad_type[] = {42};
  const unsigned long long zero[] = {0};
  // The null name and the unknown code each get a placeholder word, and the brackets stay empty
  // because Append writes nothing for code 42.
  TraceArguments odd(1, no_name, bad_type, zero);
  text.clear();
  odd.AppendDebugString(&text);
  EXPECT_EQ("TraceArguments(NULL_NAME=UNKNOWN_TYPE())", text);
}

TEST(TraceArgumentsTest, OwnedConvertablesAreDestroyedExactlyOnce) {
  int destroyed = 0;
  {
    TraceArguments args("v", std::make_unique<CountedConvertable>(&destroyed));
    TraceArguments moved(std::move(args));
    // Reading a moved-from block is deliberate here: the move sets its size to 0, which is what
    // stops it from destroying the object.
    EXPECT_EQ(0u, args.size());
    TraceArguments assigned;
    assigned = std::move(moved);
    EXPECT_EQ(0u, moved.size());
    // The alias makes source and target the same object, so the assignment must leave the block
    // untouched instead of resetting it.
    auto& self = assigned;
    assigned = std::move(self);  // keeps what it holds
    EXPECT_EQ(1u, assigned.size());
    EXPECT_EQ(0, destroyed);
  }
  // Three blocks went out of scope, but only the last holder still had an argument to destroy.
  EXPECT_EQ(1, destroyed);

  // Assigning over a block destroys what it owned first; Reset too.
  TraceArguments target("v", std::make_unique<CountedConvertable>(&destroyed));
  // The counter stands at 1 from the block above. The assignment destroys the "v" object, making
  // 2, and the emptied temporary adds nothing.
  target =
      TraceArguments("w", std::make_unique<CountedConvertable>(&destroyed));
  EXPECT_EQ(2, destroyed);
  // Destroys the "w" object. The size is then 0, so the target's own destructor finds nothing left
  // to delete.
  target.Reset();
  EXPECT_EQ(3, destroyed);
  EXPECT_EQ(0u, target.size());
}

TEST(TraceArgumentsTest, CopiesShareOneBlockSizedBeforehand) {
  // Two texts "ab" and "c" need five bytes.
  std::string ab = "ab";
  const std::string c = "c";
  TraceArguments args("x", ab, "y", c);
  StringStorage storage;
  const char* name = "n";
  const char* scope = nullptr;
  args.CopyStringsTo(&storage, false, &name, &scope);
  // "ab" takes 2 + 1 bytes and "c" takes 1 + 1. The event name is not counted, because
  // copy_all_strings is false.
  EXPECT_EQ(5u, storage.size());
  EXPECT_EQ(5u + sizeof(size_t), storage.EstimateTraceMemoryOverhead());
  EXPECT_TRUE(storage.Contains(args));
  // The new text has the same length, so an argument still pointing into `ab` would now read "zz".
  ab = "zz";
  EXPECT_STREQ("ab", args.values()[0].as_string);
  // Without copy-all, names stay the emitter's.
  EXPECT_STREQ("n", name);
  EXPECT_FALSE(storage.begin() <= name && name < storage.end());

  // Nothing to copy: no block at all.
  TraceArguments numbers("a", 1);
  // The storage still holds the five bytes from before, so this also shows that a size of 0 frees
  // an existing block.
  numbers.CopyStringsTo(&storage, false, &name, &scope);
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(0u, storage.EstimateTraceMemoryOverhead());
  EXPECT_TRUE(storage.Contains(numbers));
  // The cells of `args` still carry addresses from the freed block. Contains answers false from
  // the missing block alone and does not read the texts.
  EXPECT_FALSE(storage.Contains(args));
}

// The strings live on the heap so that they can be destroyed while the arguments are still in use.
// Each text read after the resets must therefore come from the storage.
TEST(TraceArgumentsTest, CopyAllLeavesTheEventIndependentOfTheEmitter) {
  auto event_name = std::make_unique<std::string>("event");
  auto event_scope = std::make_unique<std::string>("scope");
  auto arg_name = std::make_unique<std::string>("arg");
  auto value = std::make_unique<std::string>("value");
  // A const char* value starts with the by-pointer STRING code, and copying everything changes it
  // to COPY_STRING, as checked below.
  TraceArguments args(arg_name->c_str(), value->c_str(), "n", 7);
  const char* name = event_name->c_str();
  const char* scope = event_scope->c_str();
  StringStorage storage;
  args.CopyStringsTo(&storage, true, &name, &scope);
  event_name.reset();
  event_scope.reset();
  arg_name.reset();
  value.reset();

  EXPECT_STREQ("event", name);
  EXPECT_STREQ("scope", scope);
  EXPECT_STREQ("arg", args.names()[0]);
  EXPECT_STREQ("n", args.names()[1]);
  EXPECT_EQ(TRACE_VALUE_TYPE_COPY_STRING, args.types()[0]);
  EXPECT_STREQ("value", args.values()[0].as_string);
  EXPECT_EQ(7, args.values()[1].as_int);
  // Five texts with 19 characters and five NULs make 24 bytes. In the joined literal the four
  // spaces stand for four of the NULs and the + 1 for the last; the number 7 needs no room.
  EXPECT_EQ(strlen("event scope arg n value") + 1, storage.size());
  EXPECT_TRUE(storage.Contains(args));
}

TEST(TraceArgumentsTest, StorageResetKeepsABlockOfTheSameSize) {
  StringStorage storage;
  storage.Reset(8);
  char* block = storage.data();
  // Equal sizes return before realloc, so pointers into the text area stay valid.
  storage.Reset(8);
  EXPECT_EQ(block, storage.data());
  // Growing may move the block, so the size is compared here and not the address.
  storage.Reset(100);
  EXPECT_EQ(100u, storage.size());
  // The move hands over the block itself and leaves the source with none, so the two destructors
  // free it once.
  StringStorage moved(std::move(storage));
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(100u, moved.size());
  // A size of 0 is not skipped while a block exists: it is freed, and data() then gives null.
  moved.Reset(0);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(nullptr, moved.data());
}

}  // namespace
}  // namespace trace_event
}  // namespace base
