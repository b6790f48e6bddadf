#include "base/logging.h"

#include <CoreFoundation/CoreFoundation.h>
#include <asl.h>
#include <errno.h>
#include <mach/mach_time.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <locale>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "base/base_switches.h"
#include "base/callback.h"
#include "base/command_line.h"
#include "base/containers/circular_deque.h"
#include "base/debug/activity_tracker.h"
#include "base/debug/alias.h"
#include "base/debug/debugger.h"
#include "base/debug/stack_trace.h"
#include "base/debug/task_trace.h"
#include "base/files/internal/eintr.h"
#include "base/pending_task.h"
#include "base/strings/string_util.h"
#include "base/strings/sys_string_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/system/safe_strerror.h"
#include "base/task/common/task_annotator.h"
#include "base/threading/platform_thread.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log_message.h"
#include "base/vlog.h"

namespace logging {

namespace internal {

constinit std::atomic<int> g_min_log_level{LOG_INFO};
constinit std::atomic<int> g_logging_destination{LOG_TO_SYSTEM_DEBUG_LOG |
                                                 LOG_TO_STDERR};
constinit std::atomic<LogMessageHandler> g_log_message_handler{nullptr};

}  // namespace internal

namespace {

using internal::g_log_message_handler;
using internal::g_logging_destination;
using internal::g_min_log_level;

// Markers around the copy of a FATAL message on the stack, so that a crash
// dump shows where the message starts and ends.
constexpr uint32_t kLogMessageStackMarkerBegin = 0xbedead01;
constexpr uint32_t kLogMessageStackMarkerEnd = 0x5050dead;

const char* const kLogSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

constinit std::atomic<bool> g_log_process_id{false};
constinit std::atomic<bool> g_log_thread_id{false};
constinit std::atomic<bool> g_log_timestamp{true};
constinit std::atomic<bool> g_log_tickcount{false};
constinit std::atomic<const char*> g_log_prefix{nullptr};

// The verbose table in use and the one it replaced. Neither is ever freed,
// so a VLOG on another thread never reads a freed table.
constinit std::atomic<VlogInfo*> g_vlog_info{nullptr};
constinit std::atomic<VlogInfo*> g_vlog_info_prev{nullptr};

// The log file and its name, guarded by the file lock (LoggingLock).
std::string* g_log_file_name = nullptr;
FILE* g_log_file = nullptr;

// The lock around every use of the log file. The choice between the
// statically initialised mutex and a heap lock is made once: by the first
// BaseInitLoggingImpl that asks for a file, or by the first file write.
class LoggingLock {
 public:
  static bool IsChosen() {
    return choice_.load(std::memory_order_acquire) != kNotChosen;
  }

  // Makes the choice unless it was made already.
  static void Init(int lock_log) {
    pthread_mutex_lock(&choice_mutex_);
    if (choice_.load(std::memory_order_relaxed) == kNotChosen) {
      if (lock_log == USE_STATIC_LOG_MUTEX) {
        choice_.store(kStaticMutex, std::memory_order_release);
      } else {
        // Never freed: a late log line from any thread may still need it.
        heap_lock_ = new base::Lock();
        choice_.store(kHeapLock, std::memory_order_release);
      }
    }
    pthread_mutex_unlock(&choice_mutex_);
  }

  // Locks for its lifetime; chooses the static mutex when no choice was
  // made yet.
  LoggingLock() {
    if (choice_.load(std::memory_order_acquire) == kNotChosen)
      Init(USE_STATIC_LOG_MUTEX);
    if (choice_.load(std::memory_order_acquire) == kStaticMutex)
      pthread_mutex_lock(&static_mutex_);
    else
      heap_lock_->Acquire();
  }
  LoggingLock(const LoggingLock&) = delete;
  LoggingLock& operator=(const LoggingLock&) = delete;
  ~LoggingLock() {
    if (choice_.load(std::memory_order_acquire) == kStaticMutex)
      pthread_mutex_unlock(&static_mutex_);
    else
      heap_lock_->Release();
  }

 private:
  enum Choice : int { kNotChosen, kStaticMutex, kHeapLock };

  static constinit std::atomic<int> choice_;
  static pthread_mutex_t choice_mutex_;
  static pthread_mutex_t static_mutex_;
  static base::Lock* heap_lock_;
};

constinit std::atomic<int> LoggingLock::choice_{kNotChosen};
pthread_mutex_t LoggingLock::choice_mutex_ = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t LoggingLock::static_mutex_ = PTHREAD_MUTEX_INITIALIZER;
base::Lock* LoggingLock::heap_lock_ = nullptr;

// Closes the log file; with no name to reopen it by, file logging ends.
// Called with the file lock held.
void CloseFileLocked() {
  if (g_log_file) {
    fclose(g_log_file);
    g_log_file = nullptr;
  }
  if (!g_log_file_name) {
    g_logging_destination.fetch_and(~LOG_TO_FILE, std::memory_order_relaxed);
  }
}

// Opens the log file unless it is open, naming it "debug.log" when no name
// was set. Called with the file lock held. False when it cannot be opened.
bool InitializeLogFileHandleLocked() {
  if (g_log_file)
    return true;
  if (!g_log_file_name)
    g_log_file_name = new std::string("debug.log");
  g_log_file = fopen(g_log_file_name->c_str(), "a");
  return g_log_file != nullptr;
}

// The assert-handler stack: created on first use, never freed. Handlers are
// pushed and popped on one thread, but a FATAL message on any thread reads
// the top, so the stack has a lock of its own.
pthread_mutex_t g_assert_handlers_mutex = PTHREAD_MUTEX_INITIALIZER;

base::circular_deque<LogAssertHandler>& AssertHandlers() {
  static base::circular_deque<LogAssertHandler>* handlers =
      new base::circular_deque<LogAssertHandler>();
  return *handlers;
}

// The calling thread's spare message stream, in a thread-specific slot that
// frees it when the thread ends. A message takes the spare (or makes a new
// stream, when a message is built while another one is) and gives it back
// with its formatting reset.
pthread_once_t g_stream_key_once = PTHREAD_ONCE_INIT;
pthread_key_t g_stream_key;

void DeleteStream(void* stream) {
  delete static_cast<std::ostringstream*>(stream);
}

void CreateStreamKey() {
  pthread_key_create(&g_stream_key, &DeleteStream);
}

// Leaves errno as it was: the message has not saved it yet.
std::ostringstream& AcquireStream() {
  const int saved_errno = errno;
  pthread_once(&g_stream_key_once, &CreateStreamKey);
  auto* stream =
      static_cast<std::ostringstream*>(pthread_getspecific(g_stream_key));
  if (stream)
    pthread_setspecific(g_stream_key, nullptr);
  else
    stream = new std::ostringstream();
  errno = saved_errno;
  return *stream;
}

void ReleaseStream(std::ostringstream& stream) {
  // A caller may have changed any of the formatting state; a stream with
  // its own locale or exception mask is not worth resetting.
  if (stream.exceptions() != std::ios_base::goodbit ||
      stream.getloc() != std::locale()) {
    delete &stream;
    return;
  }
  stream.str(std::string());
  stream.clear();
  stream.flags(std::ios_base::skipws | std::ios_base::dec);
  stream.fill(' ');
  stream.width(0);
  stream.precision(6);
  if (pthread_getspecific(g_stream_key) ||
      pthread_setspecific(g_stream_key, &stream) != 0) {
    delete &stream;
  }
}

// Whether standard error cannot carry the message: its status cannot be
// read, or it is the null device (or /dev/null is not what it should be).
// A regular file, pipe or socket always counts as usable.
bool StderrLooksUnusable() {
  struct stat stderr_stat;
  if (fstat(STDERR_FILENO, &stderr_stat) != 0)
    return true;
  if (!S_ISCHR(stderr_stat.st_mode))
    return false;
  struct stat dev_null_stat;
  if (stat("/dev/null", &dev_null_stat) != 0)
    return true;
  return !S_ISCHR(dev_null_stat.st_mode) ||
         stderr_stat.st_rdev == dev_null_stat.st_rdev;
}

// Writes all of `data` to descriptor 2, continuing after partial writes and
// retrying on EINTR; stops at the first other error. Async-signal-safe.
void RawWriteToStderr(const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = base::internal::RetryOnEintr(
        [&] { return write(STDERR_FILENO, data, length); });
    if (written < 0)
      return;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// Collects the items of a prefix and writes them to the stream in large
// pieces: the stream's per-call cost dominates for short items.
class PrefixWriter {
 public:
  explicit PrefixWriter(std::ostream& stream) : stream_(stream) {}
  PrefixWriter(const PrefixWriter&) = delete;
  PrefixWriter& operator=(const PrefixWriter&) = delete;
  ~PrefixWriter() { Flush(); }

  void Append(char c) {
    if (size_ == sizeof(buffer_))
      Flush();
    buffer_[size_++] = c;
  }
  void Append(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
      if (size_ == sizeof(buffer_))
        Flush();
      size_t n = std::min(length, sizeof(buffer_) - size_);
      memcpy(buffer_ + size_, text, n);
      size_ += n;
      text += n;
      length -= n;
    }
  }
  // In decimal, zero-padded to at least `min_digits` digits (at most 20).
  void AppendUnsigned(unsigned long long value, size_t min_digits = 1) {
    char digits[20];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n < min_digits && n < sizeof(digits))
      digits[n++] = '0';
    while (n > 0)
      Append(digits[--n]);
  }
  void AppendSigned(long long value) {
    if (value < 0) {
      Append('-');
      // Negated as unsigned: the most negative value has no positive twin.
      AppendUnsigned(0ull - static_cast<unsigned long long>(value));
    } else {
      AppendUnsigned(static_cast<unsigned long long>(value));
    }
  }
  void Flush() {
    stream_.write(buffer_, static_cast<std::streamsize>(size_));
    size_ = 0;
  }

 private:
  std::ostream& stream_;
  char buffer_[128];
  size_t size_ = 0;
};

// The local time of `seconds`, remembered per thread for the second it
// belongs to: breaking the time down costs more than the rest of a prefix.
const struct tm& LocalTime(time_t seconds) {
  thread_local time_t cached_seconds = -1;
  thread_local struct tm cached_time;
  if (seconds != cached_seconds) {
    localtime_r(&seconds, &cached_time);
    cached_seconds = seconds;
  }
  return cached_time;
}

// The facility of system-log records: the main bundle's identifier, or the
// console's facility when the bundle has none.
std::string SystemLogFacility() {
  CFBundleRef main_bundle = CFBundleGetMainBundle();
  CFStringRef identifier =
      main_bundle ? CFBundleGetIdentifier(main_bundle) : nullptr;
  if (identifier) {
    std::string facility = base::SysCFStringRefToUTF8(identifier);
    if (!facility.empty())
      return facility;
  }
  return "com.apple.console";
}

// The system-log level of a severity.
const char* SystemLogLevel(int severity) {
  switch (severity) {
    case LOG_INFO:
      return "6";
    case LOG_WARNING:
      return "4";
    case LOG_ERROR:
      return "3";
    case LOG_FATAL:
      return "2";
    default:
      // Verbose levels read as debug, anything above FATAL as notice.
      return severity < 0 ? "7" : "5";
  }
}

// Sends one record over a connection of its own.
void SendToSystemLog(int severity, const std::string& message) {
  const std::string facility = SystemLogFacility();
  aslclient client = asl_open(nullptr, facility.c_str(), ASL_OPT_NO_DELAY);
  aslmsg msg = asl_new(ASL_TYPE_MSG);
  // Only this user may read the record.
  char euid_string[12];
  snprintf(euid_string, sizeof(euid_string), "%d", static_cast<int>(geteuid()));
  asl_set(msg, ASL_KEY_READ_UID, euid_string);
  asl_set(msg, ASL_KEY_LEVEL, SystemLogLevel(severity));
  asl_set(msg, ASL_KEY_MSG, message.c_str());
  asl_send(client, msg);
  asl_free(msg);
  asl_close(client);
}

// The "LogMessage" instant event of the "log" category; its argument
// records the file, the text (from the message start on) and the line.
void AddLogMessageTraceEvent(const char* file,
                             base::StringPiece message,
                             int line) {
  trace_event_internal::AddTraceEventWithArgs(
      TRACE_EVENT_PHASE_INSTANT, RX_TRACE_CATEGORY("log"), "LogMessage",
      nullptr, 0, 0, TRACE_EVENT_FLAG_EMITTER_MARK | TRACE_EVENT_SCOPE_THREAD,
      "message",
      std::make_unique<base::trace_event::TraceLogMessage>(file, message,
                                                           line));
}

}  // namespace

bool BaseInitLoggingImpl(const LoggingSettings& settings) {
  // Checked before anything changes: the failure is itself logged, and must
  // not find file logging half set up or the file lock held.
  if (settings.logging_dest & LOG_TO_FILE)
    CHECK(settings.log_file_path);

  // Without a process command line there are no verbose switches to read.
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  if (command_line && (command_line->HasSwitch(switches::kV) ||
                       command_line->HasSwitch(switches::kVModule))) {
    // Verbose logging may be set up at most twice.
    CHECK(!g_vlog_info_prev);
    g_vlog_info_prev.store(g_vlog_info.load(std::memory_order_acquire),
                           std::memory_order_relaxed);
    g_vlog_info.store(
        new VlogInfo(command_line->GetSwitchValueASCII(switches::kV),
                     command_line->GetSwitchValueASCII(switches::kVModule),
                     &g_min_log_level),
        std::memory_order_release);
  }

  g_logging_destination.store(settings.logging_dest, std::memory_order_relaxed);
  if (!(settings.logging_dest & LOG_TO_FILE))
    return true;

  LoggingLock::Init(settings.lock_log);
  LoggingLock lock;

  bool was_open = g_log_file != nullptr;
  if (g_log_file) {
    fclose(g_log_file);
    g_log_file = nullptr;
  }
  if (was_open && !g_log_file_name) {
    g_logging_destination.fetch_and(~LOG_TO_FILE, std::memory_order_relaxed);
  }

  if (!g_log_file_name)
    g_log_file_name = new std::string();
  *g_log_file_name = settings.log_file_path;
  if (settings.delete_old == DELETE_OLD_LOG_FILE)
    unlink(g_log_file_name->c_str());

  if (!g_log_file &&
      (g_logging_destination.load(std::memory_order_relaxed) & LOG_TO_FILE)) {
    return InitializeLogFileHandleLocked();
  }
  return true;
}

void CloseLogFile() {
  if (!LoggingLock::IsChosen()) {
    // Nothing was opened or named yet, and the lock is left for the first
    // BaseInitLoggingImpl or file write to choose.
    g_logging_destination.fetch_and(~LOG_TO_FILE, std::memory_order_relaxed);
    return;
  }
  LoggingLock lock;
  CloseFileLocked();
}

void SetMinLogLevel(int level) {
  g_min_log_level.store(level < LOG_FATAL ? level : LOG_FATAL,
                        std::memory_order_relaxed);
}

int GetMinLogLevel() {
  return g_min_log_level.load(std::memory_order_relaxed);
}

int GetVlogVerbosity() {
  int min_level = GetMinLogLevel();
  return min_level <= LOG_INFO ? LOG_INFO - min_level : -1;
}

int GetVlogLevelHelper(const char* file, size_t n) {
  // Without a verbose table every file gets the global verbosity.
  const VlogInfo* vlog_info = g_vlog_info.load(std::memory_order_acquire);
  if (!vlog_info)
    return GetVlogVerbosity();
  return vlog_info->GetVlogLevel(base::StringPiece(file, n > 0 ? n - 1 : 0));
}

bool ShouldLogToStderr(int severity) {
  int destination = g_logging_destination.load(std::memory_order_relaxed);
  if (destination & LOG_TO_STDERR)
    return true;
  // Errors are never lost silently: with nothing but the log file set they
  // also go to standard error.
  return severity >= LOG_ERROR &&
         (destination == LOG_NONE || destination == LOG_TO_FILE);
}

void SetLogItems(bool enable_process_id,
                 bool enable_thread_id,
                 bool enable_timestamp,
                 bool enable_tickcount) {
  g_log_process_id.store(enable_process_id, std::memory_order_relaxed);
  g_log_thread_id.store(enable_thread_id, std::memory_order_relaxed);
  g_log_timestamp.store(enable_timestamp, std::memory_order_relaxed);
  g_log_tickcount.store(enable_tickcount, std::memory_order_relaxed);
}

void SetLogPrefix(const char* prefix) {
  g_log_prefix.store(prefix, std::memory_order_relaxed);
}

void SetLogMessageHandler(LogMessageHandler handler) {
  g_log_message_handler.store(handler, std::memory_order_relaxed);
}

LogMessageHandler GetLogMessageHandler() {
  return g_log_message_handler.load(std::memory_order_relaxed);
}

ScopedLogAssertHandler::ScopedLogAssertHandler(LogAssertHandler handler) {
  pthread_mutex_lock(&g_assert_handlers_mutex);
  AssertHandlers().push_back(std::move(handler));
  pthread_mutex_unlock(&g_assert_handlers_mutex);
}

ScopedLogAssertHandler::~ScopedLogAssertHandler() {
  pthread_mutex_lock(&g_assert_handlers_mutex);
  AssertHandlers().pop_back();
  pthread_mutex_unlock(&g_assert_handlers_mutex);
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity),
      stream_(AcquireStream()),
      file_(file),
      line_(line),
      saved_errno_(errno) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, const char* condition)
    : severity_(LOG_FATAL),
      stream_(AcquireStream()),
      file_(file),
      line_(line),
      saved_errno_(errno) {
  Init(file, line);
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::~LogMessage() {
  const std::streamoff stack_start = stream_.tellp();
  if (severity_ == LOG_FATAL && !base::debug::BeingDebugged())
    AppendFatalDiagnostics();
  stream_ << '\n';
  std::string str_newline =
      std::move(static_cast<std::ostringstream&>(stream_)).str();

  if (TRACE_EVENT_CATEGORY_ENABLED("log")) {
    AddLogMessageTraceEvent(
        file_, base::StringPiece(str_newline).substr(message_start_), line_);
  }

  LogMessageHandler handler = GetLogMessageHandler();
  if (handler &&
      handler(severity_, file_, line_, message_start_, str_newline)) {
    ReleaseStream(static_cast<std::ostringstream&>(stream_));
    errno = saved_errno_;
    return;
  }

  const int destination = g_logging_destination.load(std::memory_order_relaxed);
  if ((destination & LOG_TO_SYSTEM_DEBUG_LOG) && StderrLooksUnusable())
    SendToSystemLog(severity_, str_newline);

  if (ShouldLogToStderr(severity_)) {
    fwrite(str_newline.data(), str_newline.size(), 1, stderr);
    fflush(stderr);
  }

  if (destination & LOG_TO_FILE) {
    LoggingLock lock;
    if (InitializeLogFileHandleLocked()) {
      fwrite(str_newline.data(), str_newline.size(), 1, g_log_file);
      fflush(g_log_file);
    }
  }

  if (severity_ == LOG_FATAL)
    HandleFatal(str_newline, stack_start);
  ReleaseStream(static_cast<std::ostringstream&>(stream_));
  errno = saved_errno_;
}

void LogMessage::AppendFatalDiagnostics() {
  // A debugger shows a better trace than this; without one the trace and
  // the task's posting history go into the message.
  base::debug::StackTrace stack_trace;
  stream_ << '\n';
  stack_trace.OutputToStream(&stream_);
  base::debug::TaskTrace task_trace;
  if (!task_trace.empty())
    task_trace.OutputToStream(&stream_);
  // Which IPC message the failing task was handling, when it was.
  const base::PendingTask* task = base::TaskAnnotator::CurrentTaskForThread();
  if (task && task->ipc_hash) {
    char context[48];
    snprintf(context, sizeof(context), "IPC message handler context: 0x%08X\n",
             task->ipc_hash);
    stream_ << context;
  }
}

void LogMessage::HandleFatal(const std::string& str_newline,
                             std::streamoff stack_start) {
  // The activity tracker keeps the text for a crash report, when there is
  // one (there is none unless a program creates it).
  if (base::debug::GlobalActivityTracker* tracker =
          base::debug::GlobalActivityTracker::Get()) {
    tracker->RecordLogMessage(str_newline);
  }

  // A copy on the stack between two markers, so that a crash dump of this
  // frame shows the message.
  struct {
    uint32_t begin_marker;
    char text[1024];
    uint32_t end_marker;
  } stack_copy;
  stack_copy.begin_marker = kLogMessageStackMarkerBegin;
  base::strlcpy(stack_copy.text, str_newline.c_str(), sizeof(stack_copy.text));
  stack_copy.end_marker = kLogMessageStackMarkerEnd;
  base::debug::Alias(&stack_copy);

  LogAssertHandler assert_handler;
  pthread_mutex_lock(&g_assert_handlers_mutex);
  if (!AssertHandlers().empty())
    assert_handler = AssertHandlers().back();
  pthread_mutex_unlock(&g_assert_handlers_mutex);

  if (assert_handler.is_null())
    base::debug::BreakDebugger();

  // The message runs up to where the diagnostics begin (to the end when the
  // stream had failed and no position was known).
  const base::StringPiece full(str_newline);
  size_t message_end = str_newline.size();
  if (stack_start >= 0 && static_cast<size_t>(stack_start) >= message_start_)
    message_end = static_cast<size_t>(stack_start);
  assert_handler.Run(file_, line_,
                     full.substr(message_start_, message_end - message_start_),
                     full.substr(message_end));
}

void LogMessage::Init(const char* file, int line) {
  // Only the part after the last separator is printed.
  const char* slash = strrchr(file, '/');
  const char* backslash = strrchr(file, '\\');
  const char* last = !backslash                    ? slash
                     : !slash || backslash > slash ? backslash
                                                   : slash;
  file_basename_ = last ? last + 1 : file;
  errno = 0;

  // The items are formatted by hand into one buffer and written to the
  // stream at once: both the stream and printf are several times slower at
  // formatting small numbers.
  PrefixWriter items(stream_);
  items.Append('[');
  if (const char* prefix = g_log_prefix.load(std::memory_order_relaxed)) {
    items.Append(prefix);
    items.Append(':');
  }
  if (g_log_process_id.load(std::memory_order_relaxed)) {
    items.AppendSigned(getpid());
    items.Append(':');
  }
  if (g_log_thread_id.load(std::memory_order_relaxed)) {
    items.AppendSigned(base::PlatformThread::CurrentId());
    items.Append(':');
  }
  if (g_log_timestamp.load(std::memory_order_relaxed)) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    const struct tm& local_time = LocalTime(tv.tv_sec);
    items.AppendUnsigned(static_cast<unsigned>(1 + local_time.tm_mon), 2);
    items.AppendUnsigned(static_cast<unsigned>(local_time.tm_mday), 2);
    items.Append('/');
    items.AppendUnsigned(static_cast<unsigned>(local_time.tm_hour), 2);
    items.AppendUnsigned(static_cast<unsigned>(local_time.tm_min), 2);
    items.AppendUnsigned(static_cast<unsigned>(local_time.tm_sec), 2);
    items.Append('.');
    items.AppendUnsigned(static_cast<unsigned>(tv.tv_usec), 6);
    items.Append(':');
    // The time stamp leaves the stream's fill at '0', for the caller's text
    // as well.
    stream_.fill('0');
  }
  if (g_log_tickcount.load(std::memory_order_relaxed)) {
    items.AppendUnsigned(mach_absolute_time());
    items.Append(':');
  }
  if (severity_ < 0) {
    items.Append("VERBOSE");
    items.AppendSigned(-static_cast<long long>(severity_));
  } else {
    items.Append(severity_ <= LOG_FATAL ? kLogSeverityNames[severity_]
                                        : "UNKNOWN");
  }
  items.Append(':');
  items.Append(file_basename_);
  items.Append('(');
  items.AppendSigned(line);
  items.Append(")] ");
  items.Flush();
  message_start_ = static_cast<size_t>(stream_.tellp());
}

std::string LogMessage::str() const {
  return static_cast<const std::ostringstream&>(stream_).str();
}

SystemErrorCode GetLastSystemErrorCode() {
  return errno;
}

std::string SystemErrorCodeToString(SystemErrorCode error_code) {
  char number[16];
  snprintf(number, sizeof(number), " (%d)", error_code);
  return base::safe_strerror(error_code) + number;
}

ErrnoLogMessage::ErrnoLogMessage(const char* file,
                                 int line,
                                 LogSeverity severity,
                                 SystemErrorCode err)
    : LogMessage(file, line, severity), err_(err) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  stream() << ": " << SystemErrorCodeToString(err_);
  // So that a crash dump of this frame shows the code.
  int last_error = err_;
  base::debug::Alias(&last_error);
}

void RawLog(int level, const char* message) {
  if (message && level >= GetMinLogLevel()) {
    size_t length = strlen(message);
    RawWriteToStderr(message, length);
    if (length > 0 && message[length - 1] != '\n')
      RawWriteToStderr("\n", 1);
  }
  if (level == LOG_FATAL)
    base::debug::BreakDebugger();
}

}  // namespace logging

std::ostream& operator<<(std::ostream& out, const wchar_t* wstr) {
  if (!wstr)
    return out;
  return out << base::WideToUTF8(wstr);
}
