/*
 * Checks the suffix builders on their own, then whole log statements through a capture, and last
 * that a failed check ends the process.
 */
#include "base/mac/mach_logging.h"

#include <servers/bootstrap.h>

#include <gtest/gtest.h>

#include "base/mac/log_capture_for_testing.h"

namespace logging {
namespace {

TEST(MachLoggingTest, MachErrorSuffixes) {
  // The rows cover both formats: 5 is below 256 and stays decimal, 300 is 0x12c padded to eight
  // digits, and -1 shows its bit pattern.
  struct {
    kern_return_t code;
    const char* expected;
  } kCases[] = {
      {KERN_FAILURE, ": (os/kern) failure (5)"},
      {300, ": (unknown/unknown) unknown error code (0x0000012c)"},
      {-1, ": (unknown/unknown) unknown error code (0xffffffff)"},
      {MACH_RCV_TIMED_OUT, ": (ipc/rcv) timed out (0x10004003)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MachErrorSuffix(c.code), c.expected);
  }
}

TEST(MachLoggingTest, BootstrapErrorSuffixes) {
  // 1102 is decimal despite its size because it is a published bootstrap code; 1107 is not one and
  // turns hexadecimal.
  struct {
    kern_return_t code;
    const char* expected;
  } kCases[] = {
      {BOOTSTRAP_UNKNOWN_SERVICE, ": Unknown service name (1102)"},
      {BOOTSTRAP_SUCCESS, ": Success (0)"},
      {1107, ": (unknown/unknown) unknown error code (0x00000453)"},
      {KERN_FAILURE, ": (os/kern) failure (5)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(BootstrapErrorSuffix(c.code), c.expected);
  }
}

TEST(MachLoggingTest, StatementsAppendTheirSuffixAfterTheText) {
  // While the capture is in place, the failed checks below are recorded and the test carries on
  // past them.
  base::mac::ScopedLogCapture capture;
  MACH_LOG(ERROR, KERN_INVALID_RIGHT) << "mach_port_deallocate";
  MACH_LOG_IF(ERROR, false, KERN_FAILURE) << "not written";
  BOOTSTRAP_LOG(ERROR, BOOTSTRAP_UNKNOWN_SERVICE) << "bootstrap_look_up x";
  kern_return_t kr = KERN_INVALID_NAME;
  MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_construct";
  MACH_CHECK(true, KERN_FAILURE) << "not written";
  BOOTSTRAP_CHECK(kr == KERN_SUCCESS, BOOTSTRAP_NAME_IN_USE) << "check_in";
  // Six statements ran and two had nothing to report, which leaves four lines. ASSERT stops the
  // test here if the count differs, before the lines are indexed.
  ASSERT_EQ(capture.lines().size(), 4u);
  EXPECT_EQ(capture.lines()[0],
            "mach_port_deallocate: (os/kern) invalid right (17)");
  EXPECT_EQ(capture.lines()[1],
            "bootstrap_look_up x: Unknown service name (1102)");
  EXPECT_EQ(capture.lines()[2],
            "Check failed: kr == KERN_SUCCESS. mach_port_construct: "
            "(os/kern) invalid name (15)");
  EXPECT_EQ(capture.lines()[3],
            "Check failed: kr == KERN_SUCCESS. check_in: Service name already "
            "exists (1101)");
}

TEST(MachLoggingDeathTest, MachCheckEndsTheProcess) {
  // Without a capture the failed check is fatal. The expected text is a regular expression, so its
  // parentheses are escaped.
  EXPECT_DEATH(MACH_CHECK(false, KERN_FAILURE) << "tag",
               "Check failed: false. tag: \\(os/kern\\) failure \\(5\\)");
}

}  // namespace
}  // namespace logging
