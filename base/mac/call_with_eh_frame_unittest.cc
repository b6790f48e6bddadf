/*
 * Checks that CallWithEHFrame runs its callable before returning, leaves exceptions handled inside
 * it alone, and lets none that escapes reach an outer handler.
 */
#include "base/mac/call_with_eh_frame.h"

#include <stdio.h>

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base::mac {
namespace {

TEST(CallWithEHFrameTest, RunsTheCallable) {
  int calls = 0;
  CallWithEHFrame([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(CallWithEHFrameTest, ExceptionsCaughtInsideAreUnaffected) {
  bool caught = false;
  CallWithEHFrame([&] {
    try {
      throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  EXPECT_TRUE(caught);
}

// Makes an unwind visible: EXPECT_DEATH matches against the dying child's stderr, so the absence
// of this text there shows that the thrower's frame was never unwound.
struct Unwound {
  ~Unwound() { fprintf(stderr, "unwound\n"); }
};

[[noreturn]] void Throw() {
  Unwound frame_of_the_thrower;
  throw std::runtime_error("escaped");
}

TEST(CallWithEHFrameDeathTest, EscapingExceptionEndsTheProcessAtTheThrow) {
  // Nothing is unwound: the thrower's frame is still there when the
  // process ends, and its destructor never runs.
  EXPECT_DEATH(
      {
        try {
          CallWithEHFrame([] { Throw(); });
        } catch (...) {
          // Printed only if the handler search got past the frame, which would fail the match
          // below.
          fprintf(stderr, "caught outside\n");
        }
      },
      testing::AllOf(testing::HasSubstr("terminate"),
                     testing::Not(testing::HasSubstr("unwound")),
                     testing::Not(testing::HasSubstr("caught outside"))));
}

}  // namespace
}  // namespace base::mac
