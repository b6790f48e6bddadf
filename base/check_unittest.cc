/*
 * Tests the check macros from both sides: what a passing or switched-off check leaves unevaluated,
 * and what text a failing one produces. Most failures are provoked under a CheckMessageRecorder,
 * whose assert handler captures the FATAL message and lets the test go on; without one, a failed
 * CHECK ends the process, which the death tests rely on. The CheckTest fixture swaps the global
 * log handler for one that consumes the other severities. The value renderers are also called
 * directly, and there the test frees the returned texts.
 */
#include "base/check.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/logging.h"

namespace logging {
namespace {

// Records what a FATAL message hands to the assert handler, so that a
// failed check can be inspected without ending the process.
class CheckMessageRecorder {
 public:
  // The handler keeps a bare pointer to messages_, which is valid because the recorder owns both
  // the vector and the handler's scope.
  CheckMessageRecorder()
      : scope_(base::BindRepeating(
            [](std::vector<std::string>* messages,
               const char* file,
               int line,
               base::StringPiece message,
               base::StringPiece stack_trace) {
              messages->emplace_back(message);
            },
            base::Unretained(&messages_))) {}

  const std::vector<std::string>& messages() const { return messages_; }
  // Returns a copy, so a test can keep one message while later failures add more. With nothing
  // recorded it gives an empty string, which fails a comparison instead of crashing.
  std::string last() const {
    return messages_.empty() ? std::string() : messages_.back();
  }

 private:
  // Must stay declared before scope_: members are destroyed in reverse order, so the handler is
  // removed while the vector it writes to still exists.
  std::vector<std::string> messages_;
  ScopedLogAssertHandler scope_;
};

// Keeps the destinations off standard error while a test fails checks on
// purpose, and restores them afterwards.
class CheckTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_handler_ = GetLogMessageHandler();
    SetLogMessageHandler(&SwallowNonFatal);
  }
  // Also undoes a handler that a test body installed itself, as the NOTIMPLEMENTED test does.
  void TearDown() override { SetLogMessageHandler(saved_handler_); }

  // FATAL messages must reach the assert handler, so only the others are
  // consumed here.
  static bool SwallowNonFatal(int severity,
                              const char*,
                              int,
                              size_t,
                              const std::string&) {
    // True means the message is consumed; false lets a FATAL one travel on to the assert handler.
    return severity != LOG_FATAL;
  }

 private:
  LogMessageHandler saved_handler_ = nullptr;
};

// Shared by the tests that count evaluations, so each of them sets it to 0 first.
int g_side_effects = 0;
int SideEffect() {
  return ++g_side_effects;
}

TEST_F(CheckTest, PassingChecksEvaluateTheConditionOnceAndNothingElse) {
  g_side_effects = 0;
  int calls = 0;
  CHECK(++calls == 1) << SideEffect();
  CHECK_EQ(++calls, 2) << SideEffect();
  // Compares 2 < 3 and leaves `calls` at 3, so the next check sees 4. A second evaluation of any
  // condition would change the final 4.
  CHECK_LT(calls++, 3) << SideEffect();
  PCHECK(++calls == 4) << SideEffect();
  EXPECT_EQ(4, calls);
  EXPECT_EQ(0, g_side_effects);
}

TEST_F(CheckTest, DebugChecksAreNeverEvaluated) {
  g_side_effects = 0;
  // The condition would be false if it ran, so an evaluated check would both raise the counter and
  // fail.
  DCHECK(SideEffect() == 100) << SideEffect();
  DCHECK_EQ(SideEffect(), 100) << SideEffect();
  DPCHECK(SideEffect() == 100);
  NOTREACHED() << SideEffect();
  DLOG(ERROR) << SideEffect();
  DVLOG(1) << SideEffect();
  EXPECT_EQ(0, g_side_effects);
  EXPECT_FALSE(DCHECK_IS_ON());
}

TEST_F(CheckTest, FailedCheckNamesTheConditionThenTheStreamedText) {
  CheckMessageRecorder recorder;
  int a = 1, b = 2;
  CHECK(a > b) << "extra " << 42;
  EXPECT_EQ("Check failed: a > b. extra 42", recorder.last());
}

TEST_F(CheckTest, FailedComparisonShowsBothValues) {
  CheckMessageRecorder recorder;
  int i = 5, capacity_ = 3;
  // The macro turns the operands into text as they are spelled, so the message shows the variable
  // names as well as their values.
  CHECK_LE(i, capacity_);
  EXPECT_EQ("Check failed: i <= capacity_ (5 vs. 3)", recorder.last());
  CHECK_EQ(i, capacity_) << " more";
  EXPECT_EQ("Check failed: i == capacity_ (5 vs. 3) more", recorder.last());
}

TEST_F(CheckTest, FailedComparisonEvaluatesEachOperandOnce) {
  CheckMessageRecorder recorder;
  int i = 0;
  // The operands are bound to references once, and the message is rendered from those. Expanding
  // `++i` again for the text would show 2 and leave `i` at 2.
  CHECK_EQ(++i, 5);
  EXPECT_EQ(1, i);
  EXPECT_EQ("Check failed: ++i == 5 (1 vs. 5)", recorder.last());
}

// Has no stream operator and no implicit conversion to int, so it is rendered through its
// underlying number. The unscoped enum below converts by itself and takes the ordinary streaming
// path.
enum class Colour { kRed = 7 };
enum Plain { kPlainValue = 4 };
struct Printable {
  int v;
  bool operator==(const Printable& o) const { return v == o.v; }
};
// Must live in the same namespace as Printable: the check templates are defined earlier and find
// this operator by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Printable& p) {
  return os << "Printable(" << p.v << ")";
}

// Each message is copied out right after its check, because last() moves on with the next failure.
// Between them the operands reach the overloads for built-in types, the address form, the stream
// operator and the enum fallback.
TEST_F(CheckTest, ValueTextsFollowTheOperandType) {
  CheckMessageRecorder recorder;
  const unsigned long kMaxUnsignedLong =
      std::numeric_limits<unsigned long>::max();
  const int some_int = 0;
  const int* int_pointer = &some_int;
  const std::string text = "abc";
  const char* c_text = "xyz";
  const Colour colour = Colour::kRed;

  CHECK_EQ(nullptr, int_pointer);
  std::string pointer_message = recorder.last();
  CHECK_EQ(0.5, 1.0);
  std::string double_message = recorder.last();
  CHECK_EQ(kMaxUnsignedLong, 0ul);
  std::string unsigned_long_message = recorder.last();
  CHECK_EQ(text, std::string("abd"));
  std::string string_message = recorder.last();
  // A char pointer is streamed as text, unlike `int_pointer` above, which prints as an address.
  CHECK_EQ(c_text, text);
  std::string c_text_message = recorder.last();
  // Colour{} has the value 0, which no enumerator names; the text is still well defined as "0".
  CHECK_EQ(colour, Colour{});
  std::string enum_class_message = recorder.last();
  CHECK_EQ(kPlainValue, Plain{});
  std::string plain_enum_message = recorder.last();
  CHECK_EQ(Printable{1}, Printable{2});
  std::string printable_message = recorder.last();
  CHECK_EQ(-3ll, 4ll);
  std::string long_long_message = recorder.last();
  // Fails because the values are equal, so both sides read 7.
  CHECK_NE(7u, 7u);
  std::string unsigned_message = recorder.last();

  // The text of the null int pointer depends on the C library's "%p", so just the part before it
  // is compared; find() returning 0 means the message starts with it.
  EXPECT_EQ(0u, pointer_message.find("Check failed: nullptr == int_pointer "
                                     "(nullptr vs. "));
  EXPECT_EQ("Check failed: 0.5 == 1.0 (0.500000 vs. 1.000000)", double_message);
  EXPECT_EQ(
      "Check failed: kMaxUnsignedLong == 0ul (18446744073709551615 vs. 0)",
      unsigned_long_message);
  EXPECT_EQ("Check failed: text == std::string(\"abd\") (abc vs. abd)",
            string_message);
  EXPECT_EQ("Check failed: c_text == text (xyz vs. abc)", c_text_message);
  EXPECT_EQ("Check failed: colour == Colour{} (7 vs. 0)", enum_class_message);
  EXPECT_EQ("Check failed: kPlainValue == Plain{} (4 vs. 0)",
            plain_enum_message);
  EXPECT_EQ(
      "Check failed: Printable{1} == Printable{2} (Printable(1) vs. "
      "Printable(2))",
      printable_message);
  EXPECT_EQ("Check failed: -3ll == 4ll (-3 vs. 4)", long_long_message);
  EXPECT_EQ("Check failed: 7u != 7u (7 vs. 7)", unsigned_message);
}

TEST(CheckOpValueStringTest, FormatsEachScalarType) {
  struct Case {
    char* text;
    const char* expected;
  } cases[] = {
      {MakeCheckOpValueString(-5), "-5"},
      {MakeCheckOpValueString(5u), "5"},
      {MakeCheckOpValueString(-5l), "-5"},
      {MakeCheckOpValueString(std::numeric_limits<unsigned long>::max()),
       "18446744073709551615"},
      {MakeCheckOpValueString(std::numeric_limits<long long>::min()),
       "-9223372036854775808"},
      {MakeCheckOpValueString(std::numeric_limits<unsigned long long>::max()),
       "18446744073709551615"},
      {MakeCheckOpValueString(nullptr), "nullptr"},
      {MakeCheckOpValueString(0.5), "0.500000"},
      {MakeCheckOpValueString(-2.25), "-2.250000"},
  };
  // EXPECT_STREQ does not leave the loop on a mismatch, so each text is still freed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(c.expected, c.text);
    free(c.text);
  }
}

TEST(CheckOpValueStringTest, CutsLongValuesTo49Characters) {
  char* text = MakeCheckOpValueString(1e300);
  // 49 is the 50-byte format buffer less its terminator. The cut falls inside the 301 integer
  // digits, so no decimal point appears.
  EXPECT_EQ(49u, strlen(text));
  EXPECT_EQ(
      0, strncmp(text, "1000000000000000052504760255204420248704468581", 46));
  free(text);
}

TEST(CheckOpValueStringTest, PointersPrintAsAddresses) {
  int x = 0;
  char expected[50];
  snprintf(expected, sizeof(expected), "%p", static_cast<void*>(&x));
  // Goes through the template rather than an overload: int* is neither a listed scalar nor a char
  // pointer, so it is converted to const void* and printed with the same "%p" as the expected
  // text.
  char* text = CheckOpValueStr(&x);
  EXPECT_STREQ(expected, text);
  free(text);
}

TEST(CheckOpValueStringTest, ComparisonTextFreesTheValueTexts) {
  // Under the leak checker, the value texts must not outlive the call.
  char* text = MakeCheckOpString("a < b", strdup("1"), strdup("2"));
  EXPECT_STREQ("a < b (1 vs. 2)", text);
  free(text);
}

TEST_F(CheckTest, PCheckAppendsTheErrorText) {
  CheckMessageRecorder recorder;
  ASSERT_NE(0, close(-1));
  // close(-1) has set errno to EBADF, which is 9. The check captures that code before formatting,
  // and the error text is added after the streamed "closing", when the message is completed.
  PCHECK(errno == 0) << "closing";
  EXPECT_EQ(std::string("Check failed: errno == 0. closing: ") +
                strerror(EBADF) + " (9)",
            recorder.last());
}

TEST_F(CheckTest, AssertHandlerLetsExecutionContinueAfterTheCheck) {
  bool continued = false;
  {
    // The inner scope removes the handler before the final expectation, which then shows that the
    // statement after the failed check really ran.
    CheckMessageRecorder recorder;
    CHECK(false);
    continued = true;
    ASSERT_EQ(1u, recorder.messages().size());
    EXPECT_EQ("Check failed: false. ", recorder.last());
  }
  EXPECT_TRUE(continued);
}

// Globals, because the log handler is a plain function with no parameter for passing a recorder
// in.
std::string g_not_implemented_text;
int g_not_implemented_severity = -100;
bool RecordNotImplemented(int severity,
                          const char*,
                          int,
                          size_t start,
                          const std::string& text) {
  g_not_implemented_severity = severity;
  // `start` skips the prefix in front of the message proper, so the expected text needs no file
  // name or line.
  g_not_implemented_text = text.substr(start);
  return true;
}

// Its name is part of the expected log line, so renaming it means changing the test below as well.
void UnfinishedFunction() {
  NOTIMPLEMENTED();
}

TEST_F(CheckTest, NotImplementedLogsAnErrorAndReturns) {
  SetLogMessageHandler(&RecordNotImplemented);
  UnfinishedFunction();
  EXPECT_EQ(LOG_ERROR, g_not_implemented_severity);
  EXPECT_EQ("Not implemented reached in UnfinishedFunction\n",
            g_not_implemented_text);
}

using CheckDeathTest = CheckTest;

// No recorder is installed here, so a failed check does end the child process that EXPECT_DEATH
// starts.
TEST_F(CheckDeathTest, FailedChecksEndTheProcessWithTheirMessage) {
  int a = 1, b = 2;
  EXPECT_DEATH(CHECK(a > b) << "why", "Check failed: a > b\\. why");
  int i = 5, capacity_ = 3;
  EXPECT_DEATH(CHECK_LE(i, capacity_),
               "Check failed: i <= capacity_ \\(5 vs\\. 3\\)");
  EXPECT_DEATH(
      {
        errno = EBADF;
        PCHECK(false);
      },
      "Check failed: false\\. : .* \\(9\\)");
}

TEST_F(CheckDeathTest, FatalMessageNamesFileAndLine) {
  // The line number is matched as a pattern, so moving the test does not break it.
  EXPECT_DEATH(CHECK(false),
               "FATAL:check_unittest\\.cc\\([0-9]+\\)\\] "
               "Check failed: false\\. ");
}

TEST(RawCheckDeathTest, WritesTheMessageAndEnds) {
  // The anchors require the bare message without a file or severity prefix, plus the newline that
  // RawCheck adds because the message has none.
  EXPECT_DEATH(RawCheck("raw failure"), "^raw failure\n$");
}

}  // namespace
}  // namespace logging
