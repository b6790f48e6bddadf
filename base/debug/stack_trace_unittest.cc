/*
 * Exercises traces from capture to crash report: the kept addresses, the symbolised text, the
 * number formatting behind the raw form, the frame pointer walk and the signal handler. The walk
 * tests splice a hand-built chain into a live frame through WalkIntoFakeFrames and check how far
 * the walk gets. The crash tests run their statements in a death-test child process, so the
 * installed handlers, and the crash flag that is never reset, do not reach the process that runs
 * the other tests.
 */
#include "base/debug/stack_trace.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Outside the anonymous namespace, so that the symbol is exported and the
// rendering can name it.
namespace base {
namespace debug {
namespace stack_trace_test {

__attribute__((noinline)) StackTrace CaptureInNamedFunction() {
  StackTrace trace;
  asm volatile("" ::: "memory");  // no tail call, keep this frame
  return trace;
}

}  // namespace stack_trace_test
}  // namespace debug
}  // namespace base

namespace base {
namespace debug {
namespace {

// Splits at newlines and drops them. A final newline adds no empty entry, so "a\nb\n" gives two
// lines and the result can be compared with a frame count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

TEST(StackTraceTest, KeepsAtMostTheMaximumOfGivenAddresses) {
  std::vector<const void*> addresses(300);
  // Distinct values 0x1000, 0x1001 and so on, so that a shifted or reordered copy fails the
  // comparison below.
  for (size_t i = 0; i < addresses.size(); ++i)
    addresses[i] = reinterpret_cast<const void*>(0x1000 + i);
  StackTrace trace(addresses.data(), addresses.size());
  size_t count = 0;
  const void* const* kept = trace.Addresses(&count);
  ASSERT_EQ(StackTrace::kMaxTraces, count);
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(addresses[i], kept[i]);

  StackTrace empty(addresses.data(), 0);
  // Starts at 1 so that the 0 expected below must have been written by Addresses().
  count = 1;
  EXPECT_EQ(nullptr, empty.Addresses(&count));
  EXPECT_EQ(0u, count);
}

TEST(StackTraceTest, CapturesNoMoreThanAsked) {
  size_t count = 0;
  StackTrace(3).Addresses(&count);
  // Fewer frames than asked for are acceptable, none at all is not.
  EXPECT_GT(count, 0u);
  EXPECT_LE(count, 3u);
}

TEST(StackTraceTest, RendersDemangledFramesWithPrefix) {
  StackTrace trace = stack_trace_test::CaptureInNamedFunction();
  size_t count = 0;
  trace.Addresses(&count);

  std::string text = trace.ToStringWithPrefix(">> ");
  std::vector<std::string> lines = Lines(text);
  // One line per frame, each with the prefix, holds for the symbolised form only: ProcessBacktrace
  // leaves the prefix out when it falls back to raw addresses.
  ASSERT_EQ(count, lines.size());
  for (const std::string& line : lines)
    EXPECT_EQ(0u, line.find(">> ")) << line;
  // The capturing function appears by its C++ name.
  EXPECT_NE(
      std::string::npos,
      text.find("base::debug::stack_trace_test::CaptureInNamedFunction()"))
      << text;
  // DemangleSymbols must have replaced the name, not added to it. The numbers in the mangled form
  // are the lengths of the parts that follow, such as 16 for stack_trace_test.
  EXPECT_EQ(
      std::string::npos,
      text.find("_ZN4base5debug16stack_trace_test22CaptureInNamedFunction"))
      << text;

  // The stream insertion is the form without prefix.
  std::ostringstream stream;
  stream << trace;
  EXPECT_EQ(trace.ToString(), stream.str());
  EXPECT_EQ(std::string::npos, stream.str().find(">> "));
}

TEST(StackTraceTest, ItoaFormatsWithinItsBuffer) {
  // `padding` is a minimum number of digits, not a number of zeros to add. 255 in base 16 with
  // padding 4 yields f, f, 0, 0, which is reversed to "00ff". The expected texts for -1 and
  // INTPTR_MIN assume a 64-bit intptr_t.
  struct {
    intptr_t value;
    int base;
    size_t padding;
    const char* expected;
  } kCases[] = {
      {0, 10, 0, "0"},
      {-42, 10, 0, "-42"},
      {255, 16, 4, "00ff"},
      {255, 2, 0, "11111111"},
      {-1, 16, 0, "ffffffffffffffff"},  // no sign outside base 10
      {INTPTR_MIN, 10, 0, "-9223372036854775808"},
      {7, 10, 3, "007"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // The longest case, INTPTR_MIN in base 10, takes a sign, 19 digits and the NUL: 21 bytes.
    char buffer[32] = {};
    EXPECT_EQ(buffer, internal::itoa_r(c.value, buffer, sizeof(buffer), c.base,
                                       c.padding));
    EXPECT_STREQ(c.expected, buffer);
  }
}

TEST(StackTraceTest, ItoaRefusesWhatDoesNotFit) {
  // Filled with 'x' so that a NUL in the first byte shows that the refusal left an empty string
  // behind.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // 17 and, below, 1 are the nearest bases outside the accepted range of 2 to 16.
  EXPECT_EQ(nullptr, internal::itoa_r(1, buffer, sizeof(buffer), 17, 0));
  EXPECT_EQ('\0', buffer[0]);

  buffer[0] = 'x';
  EXPECT_EQ(nullptr, internal::itoa_r(1, buffer, sizeof(buffer), 1, 0));
  EXPECT_EQ('\0', buffer[0]);

  // Three digits and the NUL fit; a sign or a fourth digit does not.
  buffer[0] = 'x';
  EXPECT_EQ(buffer, internal::itoa_r(999, buffer, sizeof(buffer), 10, 0));
  EXPECT_STREQ("999", buffer);
  // The count of needed bytes starts at 1 for the NUL; the sign makes it 2 and the digits 3, 4 and
  // 5, so the third digit exceeds the 4 bytes. By then a sign and two digits are in the buffer,
  // hence the check that its first byte was cleared.
  EXPECT_EQ(nullptr, internal::itoa_r(-999, buffer, sizeof(buffer), 10, 0));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(nullptr, internal::itoa_r(1, buffer, sizeof(buffer), 10, 4));
  EXPECT_EQ('\0', buffer[0]);

  // A zero-sized buffer is not written at all.
  buffer[0] = 'x';
  EXPECT_EQ(nullptr, internal::itoa_r(1, buffer, 0, 10, 0));
  EXPECT_EQ('x', buffer[0]);
}

TEST(StackTraceTest, StackEndLiesAboveTheCallersFrame) {
  int local = 0;
  uintptr_t end = GetStackEnd();
  ASSERT_NE(0u, end);
  // The stack grows towards lower addresses, so its end lies above any local variable.
  EXPECT_GT(end, reinterpret_cast<uintptr_t>(&local));
}

// A chain of fake frames in the caller's frame, so that they lie above the
// walker's frames on the same stack: frames[0] and frames[4] are two fake
// frames {parent, return address}.
struct FakeFrames {
  // On a 64-bit target the second frame starts 32 bytes above the first, so a link from first to
  // second ascends as a real parent link does.
  uintptr_t words[8] = {};
  uintptr_t* first() { return &words[0]; }
  uintptr_t* second() { return &words[4]; }
};

// Splices the fake chain under this frame and walks from the walker's own
// frame; also reports this frame's return address.
__attribute__((noinline)) size_t WalkIntoFakeFrames(void* fake,
                                                    const void** out,
                                                    size_t max_depth,
                                                    size_t skip,
                                                    const void** returns_to) {
  *returns_to = __builtin_return_address(0);
  // Until the linker is destroyed, this frame's saved parent is `fake`. The real parent has to be
  // back before the function returns, because the caller resumes with that saved frame pointer.
  ScopedStackFrameLinker linker(__builtin_frame_address(0), fake);
  size_t depth = TraceStackFramePointers(out, max_depth, skip);
  asm volatile("" ::: "memory");
  return depth;
}

TEST(StackTraceTest, FramePointerWalkStopsAtTheFirstBrokenLink) {
  // Addresses of real functions pass as return addresses, unlike the 0x100 of the LOW_RETURN case,
  // which ends the walk.
  const auto kReturn1 = reinterpret_cast<uintptr_t>(&abort);
  const auto kReturn2 = reinterpret_cast<uintptr_t>(&exit);
  enum Link { ODD, DESCENDING, TOO_FAR, TO_SECOND, LOW_RETURN };
  struct {
    const char* name;
    Link link;
    // Two real frames come first, the return into WalkIntoFakeFrames and the return into the test.
    // The first fake frame makes 3 and the second 4; a low return address keeps the first one out,
    // leaving 2.
    size_t expected;  // frames stored
  } kCases[] = {
      {"odd link", ODD, 3},
      {"descending link", DESCENDING, 3},
      {"link beyond any frame", TOO_FAR, 3},
      {"good link, then an odd one", TO_SECOND, 4},
      {"frame with a low return address", LOW_RETURN, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeFrames frames;
    uintptr_t* first = frames.first();
    uintptr_t* second = frames.second();
    first[1] = c.link == LOW_RETURN ? 0x100 : kReturn1;
    // The odd link ends the chain here, so a walk that gets this far does not run on into
    // unrelated stack words.
    second[0] = reinterpret_cast<uintptr_t>(second) + 1;
    second[1] = kReturn2;
    switch (c.link) {
      case ODD:
      case LOW_RETURN:
        first[0] = reinterpret_cast<uintptr_t>(first) + 1;
        break;
      case DESCENDING:
        // A parent must lie above its child; 64 keeps the alignment, so only the direction is
        // wrong.
        first[0] = reinterpret_cast<uintptr_t>(first) - 64;
        break;
      case TOO_FAR:
        // Ascending and still aligned, since 200000 is a multiple of 16: the distance alone must
        // stop the walk.
        first[0] = reinterpret_cast<uintptr_t>(first) + 200000;
        break;
      case TO_SECOND:
        first[0] = reinterpret_cast<uintptr_t>(second);
        break;
    }

    // Has more room than the longest case needs, so a broken link ends the walk and not the depth
    // limit.
    const void* out[16] = {};
    const void* returns_to = nullptr;
    size_t depth = WalkIntoFakeFrames(first, out, 16, 0, &returns_to);
    ASSERT_EQ(c.expected, depth);
    // out[0] returns into the walking helper, out[1] into this test.
    EXPECT_EQ(returns_to, out[1]);
    if (depth >= 3) {
      EXPECT_EQ(reinterpret_cast<const void*>(kReturn1), out[2]);
    }
    if (depth >= 4) {
      EXPECT_EQ(reinterpret_cast<const void*>(kReturn2), out[3]);
    }
  }
}

TEST(StackTraceTest, FramePointerWalkHonoursSkipAndDepth) {
  FakeFrames frames;
  frames.first()[0] = reinterpret_cast<uintptr_t>(frames.second());
  frames.first()[1] = reinterpret_cast<uintptr_t>(&abort);
  frames.second()[0] = reinterpret_cast<uintptr_t>(frames.second()) + 1;
  frames.second()[1] = reinterpret_cast<uintptr_t>(&exit);

  const void* out[16] = {};
  const void* returns_to = nullptr;
  // Of the four frames in the chain, skipping two drops the real ones, and storing starts with the
  // first fake frame.
  EXPECT_EQ(2u, WalkIntoFakeFrames(frames.first(), out, 16, 2, &returns_to));
  EXPECT_EQ(reinterpret_cast<const void*>(&abort), out[0]);
  EXPECT_EQ(reinterpret_cast<const void*>(&exit), out[1]);

  // The same chain with room for two stops at the real frames, before any fake one.
  EXPECT_EQ(2u, WalkIntoFakeFrames(frames.first(), out, 2, 0, &returns_to));
  EXPECT_EQ(returns_to, out[1]);
}

TEST(StackTraceDeathTest, FrameLinkerChecksItsLinkIsIntact) {
  // Laid out like a frame, parent link first and return address second. Clearing the link while
  // the linker is alive makes its destructor abort.
  void* frame[2] = {nullptr, nullptr};
  int other = 0;
  EXPECT_DEATH(
      {
        ScopedStackFrameLinker linker(frame, &other);
        frame[0] = nullptr;
      },
      "Stack frame's parent pointer has changed!");
}

TEST(StackTraceTest, FrameLinkerRestoresTheFramesOwnParent) {
  int original = 0;
  int other = 0;
  void* frame[2] = {&original, nullptr};
  {
    ScopedStackFrameLinker linker(frame, &other);
    EXPECT_EQ(&other, frame[0]);
  }
  EXPECT_EQ(&original, frame[0]);
}

// The crash report's fixed lines around one raw address line per frame.
constexpr char kRawFrames[] =
    "( \\[0x[0-9a-f]{12,}\\]\n)+\\[end of stack trace\\]\n";

__attribute__((noinline, no_sanitize("undefined"))) void StoreToNull() {
  // The outer volatile forces the null pointer to be loaded at run time, and the inner one keeps
  // the store, so the compiler can neither foresee nor drop the fault.
  volatile int* volatile address = nullptr;
  *address = 1;
}

// The null fault address is padded to 12 hex digits. The frames are raw because the handler sets
// its flag before it prints the trace. After the report the store faults again, now under the
// default action, hence the death by SIGSEGV.
TEST(StackTraceDeathTest, NullDereferencePrintsTheCrashReport) {
  EXPECT_EXIT(
      {
        EnableInProcessStackDumping();
        StoreToNull();
      },
      testing::KilledBySignal(SIGSEGV),
      std::string("Received signal 11 SEGV_MAPERR 000000000000\n") +
          kRawFrames);
}

// SignalCodeName returns null for SIGABRT, so the newline follows the number directly.
TEST(StackTraceDeathTest, AbortPrintsTheSignalWithoutCodeOrAddress) {
  EXPECT_EXIT(
      {
        EnableInProcessStackDumping();
        abort();
      },
      testing::KilledBySignal(SIGABRT),
      std::string("Received signal 6\n") + kRawFrames);
}

// The raised SIGFPE carries none of the FPE_ codes, so the report says <unknown>, yet still prints
// the address field.
TEST(StackTraceDeathTest, SignalSentByAProcessStillEndsIt) {
  // Unlike a fault, a sent signal does not repeat when the handler returns.
  EXPECT_EXIT(
      {
        EnableInProcessStackDumping();
        raise(SIGFPE);
        // Reached only if the process survived its crash report.
        _exit(0);
      },
      testing::KilledBySignal(SIGFPE),
      std::string("Received signal 8 <unknown> [0-9a-f]{12,}\n") + kRawFrames);
}

int g_first_chance_calls = 0;
// Claims SIGILL alone; for any other signal the false result sends the handler on to its report.
bool HandleFirstChance(int signal, siginfo_t*, void*) {
  ++g_first_chance_calls;
  return signal == SIGILL;
}

// SA_RESETHAND removes the handler at the first SIGILL. Unless it is installed again, the second
// one kills the child before it writes its count. The anchored pattern also rules out any report
// text.
TEST(StackTraceDeathTest, FirstChanceCallbackSuppressesTheReport) {
  EXPECT_EXIT(
      {
        EnableInProcessStackDumping();
        EXPECT_TRUE(SetStackDumpFirstChanceCallback(&HandleFirstChance));
        // Handled twice: the handler stays installed after the first.
        raise(SIGILL);
        raise(SIGILL);
        char digit = static_cast<char>('0' + g_first_chance_calls);
        (void)!write(STDERR_FILENO, "handled ", 8);
        (void)!write(STDERR_FILENO, &digit, 1);
        (void)!write(STDERR_FILENO, "\n", 1);
        _exit(0);
      },
      testing::ExitedWithCode(0), "^handled 2\n$");
}

TEST(StackTraceDeathTest, FirstChanceCallbackThatDeclinesLeavesTheReport) {
  EXPECT_EXIT(
      {
        EnableInProcessStackDumping();
        SetStackDumpFirstChanceCallback(&HandleFirstChance);
        abort();
      },
      testing::KilledBySignal(SIGABRT), "Received signal 6\n");
}

}  // namespace
}  // namespace debug
}  // namespace base
