/*
 * Tests logging from the statement down to what arrives at standard error, a log file, the system
 * log, a message handler or an assert handler. Logging settings belong to the process, so the
 * fixture resets them before and after its tests. A test picks destinations, then puts a redirect,
 * recorder or handler in place before it logs, and compares the text received. FATAL ends the
 * process unless a handler steps in, so it is raised under one or in a death test.
 */
#include "base/logging.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iomanip>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/location.h"
#include "base/pending_task.h"
#include "base/task/common/task_annotator.h"
#include "base/test/platform_test_support.h"

namespace logging {
namespace {

// Points descriptor 2 somewhere else for the life of the scope: at `fd`,
// or nowhere (closed) when `fd` is -1.
class ScopedStderrRedirect {
 public:
  // Flushing first sends text already buffered to the old target, and the duplicate keeps that
  // target open while descriptor 2 is switched.
  explicit ScopedStderrRedirect(int fd) {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (fd < 0)
      close(STDERR_FILENO);
    else
      dup2(fd, STDERR_FILENO);
  }
  ScopedStderrRedirect(const ScopedStderrRedirect&) = delete;
  ScopedStderrRedirect& operator=(const ScopedStderrRedirect&) = delete;
  ~ScopedStderrRedirect() {
    fflush(stderr);
    // dup2 works whether descriptor 2 is open or closed by now, so the redirected and the closed
    // case are undone the same way.
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Collects what is written to descriptor 2 in a temporary file.
class StderrCapture {
 public:
  StderrCapture() : file_(tmpfile()), redirect_(fileno(file_)) {}
  // The body runs before redirect_ is destroyed, so the stream closes first; descriptor 2 stays a
  // valid duplicate until redirect_ puts the old target back.
  ~StderrCapture() { fclose(file_); }

  std::string Text() {
    fflush(stderr);
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    // Descriptor 2 shares its file offset with file_, so pread reads at an offset of its own and
    // leaves the write position alone. Seeking back to read could make later lines overwrite
    // earlier ones.
    while ((n = pread(fileno(file_), buffer, sizeof(buffer), offset)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
    return text;
  }

 private:
  FILE* file_;
  // Declared after file_ because members are initialised in that order and this one needs the open
  // file's descriptor.
  ScopedStderrRedirect redirect_;
};

std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "r");
  // A missing file reads as empty text, so a caller comparing with "" cannot tell the two apart.
  if (!file)
    return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
    text.append(buffer, n);
  fclose(file);
  return text;
}

void WriteFile(const std::string& path, const char* text) {
  FILE* file = fopen(path.c_str(), "w");
  fputs(text, file);
  fclose(file);
}

// Sets no file path, so LOG_TO_FILE must not be among the destinations: initialising would then
// end the process, as FileLoggingWithoutAPathIsFatal shows. A failed ASSERT leaves only this
// function, not the calling test.
void SetDestinations(int destinations) {
  LoggingSettings settings;
  settings.logging_dest = destinations;
  ASSERT_TRUE(BaseInitLoggingImpl(settings));
}

// What the last message handed to RecordingHandler.
struct Recorded {
  int count = 0;
  int severity = 0;
  std::string file;
  int line = 0;
  // Offset in text where the prefix ends and the streamed message begins, so
  // text.substr(message_start) drops the prefix.
  size_t message_start = 0;
  std::string text;
} g_recorded;
// What RecordingHandler returns: true claims the message and keeps it from the destinations, false
// lets it go on to them.
bool g_consume = true;

bool RecordingHandler(int severity,
                      const char* file,
                      int line,
                      size_t message_start,
                      const std::string& text) {
  ++g_recorded.count;
  g_recorded.severity = severity;
  g_recorded.file = file;
  g_recorded.line = line;
  g_recorded.message_start = message_start;
  g_recorded.text = text;
  return g_consume;
}

// Every test starts from the settings a process starts with, and leaves
// them so.
class LoggingTest : public testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override {
    CloseLogFile();
    Restore();
  }

  static void Restore() {
    SetMinLogLevel(LOG_INFO);
    SetDestinations(LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR);
    SetLogMessageHandler(nullptr);
    // In order: process id, thread id, time stamp, tick count. Only the time stamp starts out on.
    SetLogItems(false, false, true, false);
    SetLogPrefix(nullptr);
    g_recorded = Recorded();
    g_consume = true;
  }
};

// Counts calls of Evaluated, to tell whether a statement's operands ran. Restore leaves it alone,
// so tests zero it before use.
int g_evaluated = 0;
int Evaluated() {
  return ++g_evaluated;
}

// The regex has to match the entire output. With the time stamp on, setw(3) is expected to pad 7
// with zeros, giving 007; EachMessageStartsWithFreshFormatting turns the prefix items off and
// expects blanks.
TEST_F(LoggingTest, DefaultLineIsTheTimeStampedPrefixTheTextAndANewline) {
  StderrCapture capture;
  LOG(ERROR) << "Could not read "
             << "x" << std::setw(3) << 7;
  const std::string text = capture.Text();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      text, match,
      std::regex("\\[(\\d\\d)(\\d\\d)/(\\d\\d)(\\d\\d)(\\d\\d)\\.\\d{6}:"
                 "ERROR:logging_unittest\\.cc\\(\\d+\\)\\] "
                 "Could not read x007\n")))
      << text;
  const int month = std::stoi(match[1]);
  const int day = std::stoi(match[2]);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
  EXPECT_LE(std::stoi(match[3]), 23);
  EXPECT_LE(std::stoi(match[4]), 59);
  EXPECT_LE(std::stoi(match[5]), 60);
}

TEST_F(LoggingTest, PrefixCarriesTheItemsThatAreOn) {
  SetLogMessageHandler(&RecordingHandler);
  SetLogItems(true, true, false, true);
  SetLogPrefix("tool");
  // The temporary LogMessage hands its text over when it is destroyed at the end of this
  // statement, so the record can be checked right after.
  LogMessage(__FILE__, 7, LOG_WARNING).stream() << "text";
  const std::string expected_start = "[tool:" + std::to_string(getpid()) + ":";
  ASSERT_EQ(0u, g_recorded.text.find(expected_start)) << g_recorded.text;
  EXPECT_TRUE(std::regex_match(
      g_recorded.text,
      std::regex("\\[tool:\\d+:\\d+:\\d+:WARNING:logging_unittest\\.cc\\(7\\)"
                 "\\] text\n")))
      << g_recorded.text;
  EXPECT_EQ("text\n", g_recorded.text.substr(g_recorded.message_start));
}

// The base name starts after the last slash or backslash, whichever comes later: a/b\c.cc gives
// c.cc. Severity 5, past LOG_FATAL, prints UNKNOWN, and negative ones print VERBOSE with the sign
// dropped, so -3 gives VERBOSE3.
TEST_F(LoggingTest, PrefixNamesTheFileBaseNameAndTheSeverity) {
  SetLogMessageHandler(&RecordingHandler);
  SetLogItems(false, false, false, false);
  struct Case {
    const char* file;
    int severity;
    const char* prefix;
  } cases[] = {
      {"../../content/rx/tools/payload.cc", LOG_ERROR,
       "[ERROR:payload.cc(3)] "},
      {"dir\\win.cc", LOG_INFO, "[INFO:win.cc(3)] "},
      {"a/b\\c.cc", LOG_WARNING, "[WARNING:c.cc(3)] "},
      {"plain.cc", LOG_FATAL, "[FATAL:plain.cc(3)] "},
      {"x.cc", 5, "[UNKNOWN:x.cc(3)] "},
      {"x.cc", -3, "[VERBOSE3:x.cc(3)] "},
      {"x.cc", -1, "[VERBOSE1:x.cc(3)] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The FATAL row does not end the process, because RecordingHandler consumes the message.
    LogMessage(c.file, 3, c.severity).stream() << "m";
    // The 2 extra characters are m and its newline; cutting there leaves out the stack trace that
    // follows in the FATAL row.
    EXPECT_EQ(std::string(c.prefix) + "m\n",
              g_recorded.text.substr(0, strlen(c.prefix) + 2));
    EXPECT_EQ(strlen(c.prefix), g_recorded.message_start);
    EXPECT_EQ(c.severity, g_recorded.severity);
    EXPECT_EQ(c.file, g_recorded.file);
  }
}

// A statement is built if its severity reaches the minimum and something would receive it. With
// LOG_NONE and no handler INFO is dropped, yet ERROR is still built for standard error. In the
// last row the minimum LOG_FATAL wins over both handler and destination.
TEST_F(LoggingTest, StatementsAreBuiltOnlyWhenTheyWouldBeSeen) {
  struct Case {
    int min_level;
    int destinations;
    bool handler;
    bool info;
    bool error;
  } cases[] = {
      {LOG_INFO, LOG_TO_STDERR, false, true, true},
      {LOG_INFO, LOG_NONE, false, false, true},
      {LOG_INFO, LOG_NONE, true, true, true},
      {LOG_WARNING, LOG_TO_STDERR, false, false, true},
      {LOG_FATAL, LOG_TO_STDERR, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min_level << " " << c.destinations);
    SetMinLogLevel(c.min_level);
    SetDestinations(c.destinations);
    SetLogMessageHandler(c.handler ? &RecordingHandler : nullptr);
    EXPECT_EQ(c.info, ShouldCreateLogMessage(LOG_INFO));
    EXPECT_EQ(c.error, ShouldCreateLogMessage(LOG_ERROR));
    g_evaluated = 0;
    {
      StderrCapture capture;
      LOG(INFO) << Evaluated();
    }
    EXPECT_EQ(c.info ? 1 : 0, g_evaluated);
  }
}

// LOG_NONE still sends errors to standard error as a fallback. Choosing the system log alone
// switches that off, so ShouldLogToStderr turns false for LOG_ERROR.
TEST_F(LoggingTest, ErrorsReachStandardErrorWithNoDestinationSet) {
  SetDestinations(LOG_NONE);
  StderrCapture capture;
  LOG(INFO) << "not shown";
  LOG(ERROR) << "shown";
  const std::string text = capture.Text();
  EXPECT_EQ(std::string::npos, text.find("not shown"));
  EXPECT_NE(std::string::npos, text.find("] shown\n"));
  EXPECT_TRUE(ShouldLogToStderr(LOG_ERROR));
  SetDestinations(LOG_TO_SYSTEM_DEBUG_LOG);
  EXPECT_FALSE(ShouldLogToStderr(LOG_ERROR));
  EXPECT_FALSE(ShouldLogToStderr(LOG_INFO));
}

// Levels above LOG_FATAL are clamped to it, so 7 is stored as 3. Verbosity is the negated minimum
// but no lower than -1: -2 gives 2, 0 gives 0, and 1 and 3 both give -1.
TEST_F(LoggingTest, MinimumLevelAndVerbosity) {
  struct Case {
    int set;
    int stored;
    int verbosity;
  } cases[] = {
      {7, LOG_FATAL, -1}, {3, 3, -1}, {1, 1, -1}, {0, 0, 0}, {-2, -2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    SetMinLogLevel(c.set);
    EXPECT_EQ(c.stored, GetMinLogLevel());
    EXPECT_EQ(c.verbosity, GetVlogVerbosity());
    EXPECT_EQ(c.verbosity, GetVlogLevelHelper(__FILE__, sizeof(__FILE__)));
  }
}

// VLOG(n) has severity -n and is on while that is not below the minimum. With -2, VLOG(2) passes
// and VLOG(3) is skipped without evaluating its operand.
TEST_F(LoggingTest, VerboseStatementsFollowTheVerbosity) {
  SetLogMessageHandler(&RecordingHandler);
  SetMinLogLevel(-2);
  g_evaluated = 0;
  VLOG(3) << Evaluated();
  EXPECT_EQ(0, g_evaluated);
  VLOG(2) << "two";
  EXPECT_EQ(1, g_recorded.count);
  EXPECT_EQ(-2, g_recorded.severity);
  EXPECT_NE(std::string::npos, g_recorded.text.find(":VERBOSE2:"));
  EXPECT_TRUE(VLOG_IS_ON(1));
  EXPECT_FALSE(VLOG_IS_ON(3));
}

TEST_F(LoggingTest, LoggingLeavesErrnoAsItWas) {
  base::ScopedTestDir dir;
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE | LOG_TO_STDERR;
  const std::string path = dir.path().Append("errno.log").value();
  settings.log_file_path = path.c_str();
  ASSERT_TRUE(BaseInitLoggingImpl(settings));
  StderrCapture capture;
  // Set only after the capture exists, since creating the temporary file and duplicating
  // descriptors may change errno.
  errno = ENOENT;
  LOG(ERROR) << "one";
  EXPECT_EQ(ENOENT, errno);
  // PLOG appends the text for the current errno, so it shows ENOENT only if the LOG above, which
  // wrote to a file and to standard error, left errno intact.
  PLOG(WARNING) << "two";
  EXPECT_EQ(ENOENT, errno);
  EXPECT_NE(std::string::npos,
            capture.Text().find(std::string("] two: ") + strerror(ENOENT) +
                                " (2)\n"));
}

TEST_F(LoggingTest, SystemErrorCodeText) {
  EXPECT_EQ(std::string(strerror(ENOENT)) + " (2)",
            SystemErrorCodeToString(ENOENT));
  EXPECT_EQ(std::string(strerror(EBADF)) + " (9)",
            SystemErrorCodeToString(EBADF));
  errno = EACCES;
  EXPECT_EQ(EACCES, GetLastSystemErrorCode());
}

// Streams a value that itself logs while the outer message is being built.
// In a namespace of its own, found by its argument, so that its operator
// does not hide the global ones in this file.
namespace nested {
struct LogsWhenStreamed {};
std::ostream& operator<<(std::ostream& os, const LogsWhenStreamed&) {
  LOG(INFO) << "inner";
  return os << "outer value";
}
}  // namespace nested

TEST_F(LoggingTest, EachMessageStartsWithFreshFormatting) {
  SetLogMessageHandler(&RecordingHandler);
  SetLogItems(false, false, false, false);
  // Sets hex, showbase, left and precision 2 on this message's stream. 255 becomes 0xff padded on
  // the right to 8 characters, and 3.14159 becomes 3.1. None of this may show in the next message.
  LOG(INFO) << std::hex << std::showbase << std::setw(8) << std::left << 255
            << std::setprecision(2) << 3.14159;
  EXPECT_EQ("0xff    3.1\n", g_recorded.text.substr(g_recorded.message_start));
  LOG(INFO) << 255 << " " << std::setw(4) << 7 << " " << 3.14159;
  EXPECT_EQ("255    7 3.14159\n",
            g_recorded.text.substr(g_recorded.message_start));

  // A message built while another one is has a stream of its own.
  const int messages_before = g_recorded.count;
  // The inner message arrives first and the outer one when the statement ends, so the count rises
  // by 2 and g_recorded holds the outer text.
  LOG(INFO) << "before " << nested::LogsWhenStreamed() << " after";
  EXPECT_EQ(messages_before + 2, g_recorded.count);
  EXPECT_EQ("before outer value after\n",
            g_recorded.text.substr(g_recorded.message_start));
}

TEST_F(LoggingTest, WideTextIsWrittenAsUTF8) {
  SetLogMessageHandler(&RecordingHandler);
  const wchar_t* null_text = nullptr;
  // A null wide pointer adds nothing, so the bar follows the emoji directly. U+00E9 takes the two
  // bytes c3 a9 and U+1F600 the four bytes f0 9f 98 80.
  LOG(INFO) << L"h\u00e9llo " << std::wstring(L"\U0001F600") << null_text
            << "|";
  EXPECT_EQ("h\xc3\xa9llo \xf0\x9f\x98\x80|\n",
            g_recorded.text.substr(g_recorded.message_start));
}

// Where standard error points decides whether a system-log record is sent.
TEST_F(LoggingTest, SystemLogIsUsedOnlyWhenStandardErrorLooksUnusable) {
  if (!base::test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the system log cannot be watched here";
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  FILE* regular = tmpfile();
  const int dev_null = open("/dev/null", O_WRONLY);
  ASSERT_GE(dev_null, 0);
  struct Case {
    const char* what;
    int fd;
    size_t records;
  } cases[] = {
      {"regular file", fileno(regular), 0},
      {"pipe", pipe_fds[1], 0},
      {"/dev/null", dev_null, 1},
      {"closed", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::test::ScopedSystemLogRecorder recorder;
    {
      ScopedStderrRedirect redirect(c.fd);
      LOG(ERROR) << "to the system log";
    }
    EXPECT_EQ(c.records, recorder.records().size());
  }
  // Without the system-log destination nothing is sent.
  SetDestinations(LOG_TO_STDERR);
  base::test::ScopedSystemLogRecorder recorder;
  {
    ScopedStderrRedirect redirect(dev_null);
    LOG(ERROR) << "to standard error only";
  }
  EXPECT_TRUE(recorder.records().empty());
  close(dev_null);
  fclose(regular);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// Levels follow the syslog scale, where lower is more urgent: 2 is critical, 6 info, 7 debug.
// Verbose severity -1 maps to 7, and 4, which is past LOG_FATAL, to 5 (notice).
TEST_F(LoggingTest, SystemLogRecordHasTheUserTheLevelAndTheWholeLine) {
  if (!base::test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the system log cannot be watched here";
  const int dev_null = open("/dev/null", O_WRONLY);
  ASSERT_GE(dev_null, 0);
  // FATAL returns to the test through an assert handler.
  ScopedLogAssertHandler assert_handler(base::BindRepeating(
      [](const char*, int, base::StringPiece, base::StringPiece) {}));
  struct Case {
    int severity;
    const char* level;
  } cases[] = {
      {LOG_INFO, "6"},  {LOG_WARNING, "4"}, {LOG_ERROR, "3"},
      {LOG_FATAL, "2"}, {-1, "7"},          {4, "5"},
  };
  SetMinLogLevel(-1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.severity);
    base::test::ScopedSystemLogRecorder recorder;
    {
      ScopedStderrRedirect redirect(dev_null);
      LogMessage("dir/file.cc", 12, c.severity).stream() << "record";
    }
    std::vector<base::test::ScopedSystemLogRecorder::Record> records =
        recorder.records();
    ASSERT_EQ(1u, records.size());
    const base::test::ScopedSystemLogRecorder::Record& record = records[0];
    EXPECT_EQ("", record.ident);
    EXPECT_EQ("com.apple.console", record.facility);
    EXPECT_EQ(std::to_string(geteuid()), record.Get("ReadUID"));
    EXPECT_EQ(c.level, record.Get("Level"));
    const std::string message = record.Get("Message");
    EXPECT_EQ(0u, message.find("["));
    EXPECT_NE(std::string::npos, message.find(":file.cc(12)] record\n"));
    EXPECT_EQ('\n', message.back());
  }

  // A bundle identifier names the facility.
  base::test::SetMainBundleIdentifierForTesting("org.example.Logger");
  {
    base::test::ScopedSystemLogRecorder recorder;
    {
      ScopedStderrRedirect redirect(dev_null);
      LOG(ERROR) << "named";
    }
    ASSERT_EQ(1u, recorder.records().size());
    EXPECT_EQ("org.example.Logger", recorder.records()[0].facility);
  }
  // An empty identifier is treated like none: the facility falls back to com.apple.console.
  base::test::SetMainBundleIdentifierForTesting("");
  {
    base::test::ScopedSystemLogRecorder recorder;
    {
      ScopedStderrRedirect redirect(dev_null);
      LOG(ERROR) << "empty identifier";
    }
    ASSERT_EQ(1u, recorder.records().size());
    EXPECT_EQ("com.apple.console", recorder.records()[0].facility);
  }
  base::test::SetMainBundleIdentifierForTesting(nullptr);
  close(dev_null);
}

TEST_F(LoggingTest, HandlerThatConsumesSuppressesEveryDestination) {
  base::ScopedTestDir dir;
  const std::string path = dir.path().Append("handled.log").value();
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE | LOG_TO_STDERR | LOG_TO_SYSTEM_DEBUG_LOG;
  settings.log_file_path = path.c_str();
  ASSERT_TRUE(BaseInitLoggingImpl(settings));
  SetLogMessageHandler(&RecordingHandler);
  const int dev_null = open("/dev/null", O_WRONLY);
  base::test::ScopedSystemLogRecorder recorder;
  {
    // With /dev/null on descriptor 2 an unconsumed error would also produce a system-log record,
    // so that destination is put to the test along with the file.
    ScopedStderrRedirect redirect(dev_null);
    LOG(ERROR) << "consumed";
  }
  EXPECT_TRUE(recorder.records().empty());
  EXPECT_EQ("", ReadFile(path));
  EXPECT_EQ(1, g_recorded.count);
  EXPECT_EQ(LOG_ERROR, g_recorded.severity);
  EXPECT_EQ("consumed\n", g_recorded.text.substr(g_recorded.message_start));

  // A handler that declines leaves the message to the destinations.
  g_consume = false;
  {
    StderrCapture capture;
    LOG(ERROR) << "declined";
    EXPECT_NE(std::string::npos, capture.Text().find("] declined\n"));
  }
  EXPECT_NE(std::string::npos, ReadFile(path).find("] declined\n"));
  close(dev_null);
}

TEST_F(LoggingTest, ConsumedFatalMessageKeepsItsTraceAndDoesNotEnd) {
  SetLogMessageHandler(&RecordingHandler);
  // The process goes on because the handler returns true; the trace is already in the text it
  // receives.
  LOG(FATAL) << "handled fatal";
  EXPECT_EQ(LOG_FATAL, g_recorded.severity);
  const std::string message = g_recorded.text.substr(g_recorded.message_start);
  // The message line, then the stack trace, then the final newline.
  EXPECT_EQ(0u, message.find("handled fatal\n"));
  EXPECT_GT(message.size(), strlen("handled fatal\n") + 1);
  EXPECT_EQ('\n', message.back());
}

struct AssertCall {
  int count = 0;
  std::string file;
  int line = 0;
  std::string message;
  std::string stack_trace;
};

void RecordAssert(AssertCall* call,
                  const char* file,
                  int line,
                  base::StringPiece message,
                  base::StringPiece stack_trace) {
  ++call->count;
  call->file = file;
  call->line = line;
  // The pieces only refer to text owned elsewhere, so they are copied to outlive the call.
  call->message = std::string(message);
  call->stack_trace = std::string(stack_trace);
}

// Only the innermost handler is called. It gets the path as given and the message without prefix
// or newline, and once it returns the statement finishes. The FATAL line still reaches standard
// error under LOG_NONE.
TEST_F(LoggingTest, AssertHandlerGetsTheBareMessageAndExecutionGoesOn) {
  SetDestinations(LOG_NONE);
  SetMinLogLevel(LOG_FATAL);  // Nothing but the FATAL lines.
  // Declared before the scopes that bind their addresses: base::Unretained does not keep them
  // alive, so they have to outlive both handlers.
  AssertCall outer, inner;
  ScopedLogAssertHandler outer_scope(
      base::BindRepeating(&RecordAssert, base::Unretained(&outer)));
  {
    ScopedLogAssertHandler inner_scope(
        base::BindRepeating(&RecordAssert, base::Unretained(&inner)));
    StderrCapture capture;
    LogMessage("a/b/handled.cc", 31, LOG_FATAL).stream() << "first";
    EXPECT_NE(std::string::npos,
              capture.Text().find("FATAL:handled.cc(31)] first\n"));
  }
  EXPECT_EQ(1, inner.count);
  EXPECT_EQ(0, outer.count);
  EXPECT_EQ("a/b/handled.cc", inner.file);
  EXPECT_EQ(31, inner.line);
  EXPECT_EQ("first", inner.message);
  // The stack-trace text: from the end of the message to the end.
  ASSERT_FALSE(inner.stack_trace.empty());
  EXPECT_EQ('\n', inner.stack_trace.front());
  EXPECT_EQ('\n', inner.stack_trace.back());

  // The outer handler is back on top.
  StderrCapture capture;
  LOG(FATAL) << "second";
  EXPECT_EQ(1, outer.count);
  EXPECT_EQ("second", outer.message);
}

// The diagnostics of a FATAL message raised inside a task: what the assert
// handler receives after the message text.
std::string FatalDiagnosticsInsideATask(uint32_t ipc_hash) {
  // The handler writes into this string through a pointer. By returning, it also lets the FATAL
  // statement, the task and RunTask finish, so the text can be handed back.
  std::string diagnostics;
  ScopedLogAssertHandler handler(base::BindRepeating(
      [](std::string* out, const char*, int, base::StringPiece,
         base::StringPiece stack_trace) { *out = std::string(stack_trace); },
      &diagnostics));
  base::PendingTask task(
      FROM_HERE, base::BindOnce([] { LOG(FATAL) << "inside the task"; }));
  task.ipc_hash = ipc_hash;
  base::TaskAnnotator().RunTask("LoggingTest RunTask", &task);
  return diagnostics;
}

TEST_F(LoggingTest, FatalInsideATaskWithAnIpcHashNamesItsContext) {
  // The hash is printed as eight upper-case hex digits. In the size check below, sizeof counts the
  // terminating null, hence the - 1: 39 characters and two newlines make 41.
  const std::string with_hash = FatalDiagnosticsInsideATask(0xAB12);
  EXPECT_NE(std::string::npos,
            with_hash.find("IPC message handler context: 0x0000AB12\n"))
      << with_hash;
  // The line ends the diagnostics, before the message's own newline.
  EXPECT_EQ(with_hash.size() - with_hash.rfind("IPC message handler"),
            sizeof("IPC message handler context: 0x0000AB12\n\n") - 1);

  EXPECT_EQ(std::string::npos,
            FatalDiagnosticsInsideATask(0).find("IPC message handler"));
}

using LoggingDeathTest = LoggingTest;

// EXPECT_DEATH runs its statement in a child process and matches the pattern against that child's
// standard error. In the second case the middle of the pattern spans the stack trace between the
// two messages, newlines included.
TEST_F(LoggingDeathTest, FatalEndsTheProcessWithTheMessage) {
  EXPECT_DEATH(LOG(FATAL) << "goodbye",
               "FATAL:logging_unittest\\.cc\\([0-9]+\\)\\] goodbye");
  // Once the handler's scope has ended, FATAL ends the process again.
  EXPECT_DEATH(
      {
        {
          ScopedLogAssertHandler handler(base::BindRepeating(
              [](const char*, int, base::StringPiece, base::StringPiece) {}));
          LOG(FATAL) << "survived";
        }
        LOG(FATAL) << "after the scope";
      },
      "survived(.|\n)*after the scope");
}

// RawLog writes no prefix, adds a newline only when the text lacks one, and writes nothing for
// empty or null text. Messages below the minimum are dropped; one at the minimum is written.
TEST_F(LoggingTest, RawLogWritesTheTextAndOneNewline) {
  struct Case {
    int level;
    int min_level;
    const char* message;
    const char* written;
  } cases[] = {
      {LOG_ERROR, LOG_INFO, "abc", "abc\n"},
      {LOG_ERROR, LOG_INFO, "abc\n", "abc\n"},
      {LOG_ERROR, LOG_INFO, "", ""},
      {LOG_ERROR, LOG_INFO, nullptr, ""},
      {LOG_INFO, LOG_WARNING, "below the minimum", ""},
      {LOG_WARNING, LOG_WARNING, "at the minimum", "at the minimum\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    SetMinLogLevel(c.min_level);
    StderrCapture capture;
    RawLog(c.level, c.message);
    EXPECT_EQ(c.written, capture.Text());
  }
}

// The pattern ^$ requires that the child writes nothing at all before it dies.
TEST(RawLogDeathTest, FatalEndsTheProcessEvenWithoutAMessage) {
  EXPECT_DEATH(RawLog(LOG_FATAL, nullptr), "^$");
  EXPECT_DEATH(RawLog(LOG_FATAL, "raw fatal"), "^raw fatal\n$");
}

class LogFileTest : public LoggingTest {
 protected:
  // Initialises file logging alone and logs one INFO line.
  bool InitAndLog(const std::string& path,
                  int delete_old,
                  int lock_log,
                  const char* text) {
    LoggingSettings settings;
    settings.logging_dest = LOG_TO_FILE;
    settings.log_file_path = path.c_str();
    settings.delete_old = delete_old;
    settings.lock_log = lock_log;
    // Kept rather than asserted, so the line is logged even if opening failed and the caller
    // judges the result.
    bool opened = BaseInitLoggingImpl(settings);
    LOG(INFO) << text;
    return opened;
  }
};

TEST_F(LogFileTest, DeletingTheOldFileStartsItAfresh) {
  base::ScopedTestDir dir;
  const std::string path = dir.path().Append("fresh.log").value();
  WriteFile(path, "old line\n");
  EXPECT_TRUE(
      InitAndLog(path, DELETE_OLD_LOG_FILE, USE_STATIC_LOG_MUTEX, "new line"));
  const std::string text = ReadFile(path);
  EXPECT_EQ(std::string::npos, text.find("old line"));
  // regex_match has to cover the whole file, so this also proves that it holds exactly one line.
  EXPECT_TRUE(std::regex_match(
      text, std::regex("\\[[0-9/.]+:INFO:logging_unittest\\.cc\\(\\d+\\)\\] "
                       "new line\n")))
      << text;
}

TEST_F(LogFileTest, AppendingKeepsTheOldLines) {
  base::ScopedTestDir dir;
  const std::string path = dir.path().Append("kept.log").value();
  WriteFile(path, "old line\n");
  EXPECT_TRUE(
      InitAndLog(path, APPEND_TO_OLD_LOG_FILE, USE_LOG_LOCK, "new line"));
  const std::string text = ReadFile(path);
  // Position 0 and the bracket together show that the old line is intact and the new one starts
  // right after it.
  EXPECT_EQ(0u, text.find("old line\n["));
  EXPECT_NE(std::string::npos, text.find("] new line\n"));
}

// Reopening appends even though the file was set up with DELETE_OLD_LOG_FILE: the deletion belongs
// to initialisation, so the line from before the close is still there.
TEST_F(LogFileTest, AClosedFileIsReopenedByTheNextLine) {
  base::ScopedTestDir dir;
  const std::string path = dir.path().Append("reopened.log").value();
  EXPECT_TRUE(
      InitAndLog(path, DELETE_OLD_LOG_FILE, USE_STATIC_LOG_MUTEX, "before"));
  CloseLogFile();
  LOG(INFO) << "after";
  const std::string text = ReadFile(path);
  EXPECT_NE(std::string::npos, text.find("] before\n"));
  EXPECT_NE(std::string::npos, text.find("] after\n"));
}

TEST_F(LogFileTest, FileLoggingWithoutAPathIsFatal) {
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE | LOG_TO_STDERR;
  EXPECT_DEATH(BaseInitLoggingImpl(settings),
               "Check failed: settings\\.log_file_path\\. ");
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedLeavesTheOtherDestinations) {
  base::ScopedTestDir dir;
  // The parent directories do not exist, so opening fails and initialising returns false, yet the
  // INFO line still reaches standard error.
  const std::string path = dir.path().Append("missing/dir/x.log").value();
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE | LOG_TO_STDERR;
  settings.log_file_path = path.c_str();
  EXPECT_FALSE(BaseInitLoggingImpl(settings));
  StderrCapture capture;
  LOG(INFO) << "still shown";
  EXPECT_NE(std::string::npos, capture.Text().find("] still shown\n"));
  struct stat info;
  // Logging the line did not create the file later either.
  EXPECT_NE(0, stat(path.c_str(), &info));
}

}  // namespace
}  // namespace logging
