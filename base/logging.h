// Logging: LOG, PLOG, VLOG and their conditional forms, the single path of
// every diagnostic line and of every failed check (base/check.h).
//
//   LOG(ERROR) << "Could not read " << path;
//   PLOG(WARNING) << "open";   // appends ": <error text> (<errno>)"
//   VLOG(1) << "details";      // only when verbose level 1 is on
//
// A live statement builds a LogMessage on the stack: its constructor writes
// the prefix, by default "[MMDD/HHMMSS.uuuuuu:ERROR:file.cc(42)] ", the caller
// streams the text, and its destructor emits the finished line to the
// destinations that are on (standard error, the system log, a log file). A
// statement that is not live costs one comparison and evaluates none of its
// streamed values. A FATAL message also appends a stack trace and ends the
// process, unless a ScopedLogAssertHandler is installed.
//
// Logging needs no initialisation; BaseInitLoggingImpl chooses other
// destinations and a log file. Logging leaves errno as it found it.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <stddef.h>

#include <atomic>
#include <ostream>
#include <string>

#include "base/callback_forward.h"
#include "base/check.h"
#include "base/strings/string_piece.h"

namespace logging {

// Severities. Negative values are verbose levels: -1 is verbose level 1.
using LogSeverity = int;
constexpr LogSeverity LOG_VERBOSE = -1;
constexpr LogSeverity LOG_INFO = 0;
constexpr LogSeverity LOG_WARNING = 1;
constexpr LogSeverity LOG_ERROR = 2;
constexpr LogSeverity LOG_FATAL = 3;

// Destination bits; 0 means no destination.
enum LoggingDestination : int {
  LOG_NONE = 0,
  LOG_TO_FILE = 1 << 0,
  LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1,
  LOG_TO_STDERR = 1 << 2,
};

// What guards the log file: the statically initialised mutex, or (any other
// value) a lock allocated once and never freed.
enum LogLockingState : int { USE_STATIC_LOG_MUTEX = 0, USE_LOG_LOCK = 1 };

// Whether BaseInitLoggingImpl unlinks an existing log file (0) or appends to
// it (any other value).
enum OldFileDeletionState : int {
  DELETE_OLD_LOG_FILE = 0,
  APPEND_TO_OLD_LOG_FILE = 1,
};

struct LoggingSettings {
  int logging_dest = LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR;
  // Used only with LOG_TO_FILE, and must then be a valid text.
  const char* log_file_path = nullptr;
  int lock_log = USE_STATIC_LOG_MUTEX;
  int delete_old = APPEND_TO_OLD_LOG_FILE;
};

// Applies `settings`: destinations, and with LOG_TO_FILE the file, its lock
// and whether an old file is deleted. Returns false only when the log file
// could not be opened.
bool BaseInitLoggingImpl(const LoggingSettings& settings);

// Closes the log file; the next file write opens it again. When no file name
// was ever set, file logging is switched off instead.
void CloseLogFile();

// The minimum severity that is logged. Values above LOG_FATAL are stored as
// LOG_FATAL; negative values switch verbose logging on up to that level.
void SetMinLogLevel(int level);
int GetMinLogLevel();

// The verbose level on: the negated minimum severity when that is 0 or
// below, else -1 (none).
int GetVlogVerbosity();

// The verbose level on for `file`; `n` is the size of the file-name literal,
// terminating NUL included.
int GetVlogLevelHelper(const char* file, size_t n);

// Which optional items the prefix carries. By default only the time stamp.
void SetLogItems(bool enable_process_id,
                 bool enable_thread_id,
                 bool enable_timestamp,
                 bool enable_tickcount);

// A text written at the start of every prefix; the pointer is kept, not the
// text. Null removes it.
void SetLogPrefix(const char* prefix);

// Sees every message before the destinations do; returning true consumes it
// (no destination gets it, and a FATAL message does not end the process).
using LogMessageHandler = bool (*)(int severity,
                                   const char* file,
                                   int line,
                                   size_t message_start,
                                   const std::string& str);
void SetLogMessageHandler(LogMessageHandler handler);
LogMessageHandler GetLogMessageHandler();

// Runs in place of ending the process for a FATAL message: with the file,
// the line, the message text (without prefix, stack trace or final newline)
// and the stack-trace text. Execution continues after the statement.
using LogAssertHandler =
    base::RepeatingCallback<void(const char* file,
                                 int line,
                                 base::StringPiece message,
                                 base::StringPiece stack_trace)>;

// Installs a LogAssertHandler for its lifetime. Scopes must nest; they are
// for tests, which then see failed checks return.
//
//   logging::ScopedLogAssertHandler handler(base::BindRepeating(
//       [](const char* file, int line, base::StringPiece message,
//          base::StringPiece stack_trace) { ... }));
class ScopedLogAssertHandler {
 public:
  explicit ScopedLogAssertHandler(LogAssertHandler handler);
  ScopedLogAssertHandler(const ScopedLogAssertHandler&) = delete;
  ScopedLogAssertHandler& operator=(const ScopedLogAssertHandler&) = delete;
  ~ScopedLogAssertHandler();
};

namespace internal {

// The settings read by every statement. They are meant to be set at start-up
// before other threads log; relaxed atomics keep a late change race-free.
extern constinit std::atomic<int> g_min_log_level;
extern constinit std::atomic<int> g_logging_destination;
extern constinit std::atomic<LogMessageHandler> g_log_message_handler;

}  // namespace internal

// Whether a LOG statement of `severity` builds its message at all.
inline bool ShouldCreateLogMessage(int severity) {
  if (severity < internal::g_min_log_level.load(std::memory_order_relaxed))
    return false;
  // Errors are written to standard error even with no destination set.
  return internal::g_logging_destination.load(std::memory_order_relaxed) !=
             LOG_NONE ||
         internal::g_log_message_handler.load(std::memory_order_relaxed) ||
         severity >= LOG_ERROR;
}

// Whether a message of `severity` goes to standard error: when that
// destination is on, and for errors when nothing but possibly the log file
// is.
bool ShouldLogToStderr(int severity);

// One log line. The constructor saves errno, clears it and writes the
// prefix; the caller streams the text; the destructor emits the line and
// restores errno. Because errno is clear while the text is streamed, an
// error code is logged with PLOG, or read before the statement.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A FATAL message that starts "Check failed: <condition>. ".
  LogMessage(const char* file, int line, const char* condition);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  virtual ~LogMessage();

  std::ostream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }
  // The text so far.
  std::string str() const;

 private:
  void Init(const char* file, int line);
  // The FATAL parts of emitting: the stack trace, task trace and IPC
  // context after the text; then, once the line is out, the copy for crash
  // dumps and the assert handler, or the end of the process.
  void AppendFatalDiagnostics();
  void HandleFatal(const std::string& str_newline, std::streamoff stack_start);

  const LogSeverity severity_;
  // The message text: an output string stream (std::ostringstream) of the
  // calling thread's, reused from message to message because making one
  // costs more than formatting most lines.
  std::ostream& stream_;
  // Where the caller's text begins: the length of the prefix.
  size_t message_start_;
  const char* const file_;
  const int line_;
  const char* file_basename_;
  const int saved_errno_;
};

using SystemErrorCode = int;

// errno.
SystemErrorCode GetLastSystemErrorCode();

// The platform's text for `error_code` followed by " (<code>)".
std::string SystemErrorCodeToString(SystemErrorCode error_code);

// A LogMessage that appends ": " and the text of a system error code.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* file,
                  int line,
                  LogSeverity severity,
                  SystemErrorCode err);
  ErrnoLogMessage(const ErrnoLogMessage&) = delete;
  ErrnoLogMessage& operator=(const ErrnoLogMessage&) = delete;
  ~ErrnoLogMessage() override;

 private:
  const SystemErrorCode err_;
};

// Writes `message`, and a newline when it does not end in one, to
// descriptor 2 when `level` is at least the minimum severity; LOG_FATAL then
// ends the process. Allocates nothing and takes no lock: safe in signal
// handlers.
void RawLog(int level, const char* message);

}  // namespace logging

// Writes the UTF-8 form of a wide text; a null pointer writes nothing.
// Declared in the global namespace, where it can be: code in a namespace
// that declares operator<< overloads of its own brings it in with
// `using ::operator<<;`.
std::ostream& operator<<(std::ostream& out, const wchar_t* wstr);
inline std::ostream& operator<<(std::ostream& out, const std::wstring& wstr) {
  return out << wstr.c_str();
}

#define RX_LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity).stream()
#define RX_PLOG_STREAM(severity)                                            \
  ::logging::ErrnoLogMessage(__FILE__, __LINE__, ::logging::LOG_##severity, \
                             ::logging::GetLastSystemErrorCode())           \
      .stream()

// Evaluates `stream` only when `condition` holds.
#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::Voidify() & (stream)

#define LOG_IS_ON(severity) \
  (::logging::ShouldCreateLogMessage(::logging::LOG_##severity))
#define VLOG_IS_ON(verbose_level) \
  ((verbose_level) <= ::logging::GetVlogLevelHelper(__FILE__, sizeof(__FILE__)))

#define LOG(severity) LAZY_STREAM(RX_LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(RX_LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define PLOG(severity) \
  LAZY_STREAM(RX_PLOG_STREAM(severity), LOG_IS_ON(severity))
#define PLOG_IF(severity, condition) \
  LAZY_STREAM(RX_PLOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define VLOG(verbose_level)                                                 \
  LAZY_STREAM(                                                              \
      ::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)).stream(), \
      VLOG_IS_ON(verbose_level))

// Debug logging is switched off with the debug checks: compiled, never
// evaluated.
#define DLOG(severity) RX_EAT_CHECK_STREAM(true)
#define DLOG_IF(severity, condition) RX_EAT_CHECK_STREAM(!(condition))
#define DPLOG(severity) RX_EAT_CHECK_STREAM(true)
#define DVLOG(verbose_level) RX_EAT_CHECK_STREAM((verbose_level) < 0)

#define NOTIMPLEMENTED()                                                  \
  LAZY_STREAM(                                                            \
      ::logging::CheckError::NotImplemented(__FILE__, __LINE__, __func__) \
          .stream(),                                                      \
      LOG_IS_ON(ERROR))

#endif  // BASE_LOGGING_H_
