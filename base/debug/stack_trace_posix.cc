#include "base/debug/stack_trace.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>

#include "base/debug/debugger.h"
#include "base/files/internal/eintr.h"

namespace base {
namespace debug {

namespace {

// Set once the crash handler runs, never reset: from then on rendering only
// prints raw addresses, because symbolising allocates.
std::atomic<int> g_in_signal_handler{0};

std::atomic<SignalHandlerFunction> g_first_chance_callback{nullptr};

// One write to standard error, retried while it is interrupted. Partial
// writes are not continued: this runs while the process is crashing.
void PrintToStderr(const char* text) {
  size_t length = strlen(text);
  base::internal::RetryOnEintr(
      [&] { return write(STDERR_FILENO, text, length); });
}

class BacktraceOutputHandler {
 public:
  virtual void HandleOutput(const char* text) = 0;

 protected:
  virtual ~BacktraceOutputHandler() = default;
};

class PrintBacktraceOutputHandler : public BacktraceOutputHandler {
 public:
  void HandleOutput(const char* text) override { PrintToStderr(text); }
};

class StreamBacktraceOutputHandler : public BacktraceOutputHandler {
 public:
  explicit StreamBacktraceOutputHandler(std::ostream* os) : os_(os) {}
  void HandleOutput(const char* text) override { (*os_) << text; }

 private:
  std::ostream* os_;
};

bool IsMangledNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Replaces every mangled C++ name in a symbol line by its demangled form.
void DemangleSymbols(std::string* text) {
  size_t search_from = 0;
  while (search_from < text->size()) {
    size_t start = text->find("_Z", search_from);
    if (start == std::string::npos)
      break;
    size_t end = start;
    while (end < text->size() && IsMangledNameChar((*text)[end]))
      ++end;
    std::string mangled = text->substr(start, end - start);
    int status = 0;
    char* demangled =
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
      text->replace(start, end - start, demangled);
      search_from = start + strlen(demangled);
    } else {
      search_from = start + 2;
    }
    free(demangled);
  }
}

void OutputPointer(const void* pointer, BacktraceOutputHandler* handler) {
  char buffer[1024] = {};
  internal::itoa_r(reinterpret_cast<intptr_t>(pointer), buffer, sizeof(buffer),
                   16, 12);
  handler->HandleOutput("0x");
  handler->HandleOutput(buffer);
}

void ProcessBacktrace(void* const* trace,
                      size_t size,
                      const char* prefix,
                      BacktraceOutputHandler* handler) {
  if (g_in_signal_handler.load(std::memory_order_relaxed) == 0) {
    char** symbols = backtrace_symbols(trace, static_cast<int>(size));
    if (symbols) {
      for (size_t i = 0; i < size; ++i) {
        std::string line(symbols[i]);
        DemangleSymbols(&line);
        if (prefix)
          handler->HandleOutput(prefix);
        handler->HandleOutput(line.c_str());
        handler->HandleOutput("\n");
      }
      free(symbols);
      return;
    }
  }
  for (size_t i = 0; i < size; ++i) {
    handler->HandleOutput(" [");
    OutputPointer(trace[i], handler);
    handler->HandleOutput("]\n");
  }
}

void StackDumpSignalHandler(int signal, siginfo_t* info, void* context);

bool InstallStackDumpHandler(int signal) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_flags = SA_RESETHAND | SA_SIGINFO;
  action.sa_sigaction = &StackDumpSignalHandler;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0;
}

// The name of a fault's code, with a blank on each side.
const char* SignalCodeName(int signal, int code) {
  switch (signal) {
    case SIGILL:
      switch (code) {
        case ILL_ILLTRP:
          return " ILL_ILLTRP ";
        case ILL_PRVOPC:
          return " ILL_PRVOPC ";
        case ILL_ILLOPN:
          return " ILL_ILLOPN ";
        case ILL_ILLADR:
          return " ILL_ILLADR ";
        case ILL_PRVREG:
          return " ILL_PRVREG ";
        case ILL_COPROC:
          return " ILL_COPROC ";
        case ILL_BADSTK:
          return " ILL_BADSTK ";
      }
      break;
    case SIGFPE:
      switch (code) {
        case FPE_FLTDIV:
          return " FPE_FLTDIV ";
        case FPE_FLTOVF:
          return " FPE_FLTOVF ";
        case FPE_FLTUND:
          return " FPE_FLTUND ";
        case FPE_FLTRES:
          return " FPE_FLTRES ";
        case FPE_FLTINV:
          return " FPE_FLTINV ";
        case FPE_FLTSUB:
          return " FPE_FLTSUB ";
        case FPE_INTDIV:
          return " FPE_INTDIV ";
        case FPE_INTOVF:
          return " FPE_INTOVF ";
      }
      break;
    case SIGBUS:
      switch (code) {
        case BUS_ADRALN:
          return " BUS_ADRALN ";
        case BUS_ADRERR:
          return " BUS_ADRERR ";
        case BUS_OBJERR:
          return " BUS_OBJERR ";
      }
      break;
    case SIGSEGV:
      switch (code) {
        case SEGV_MAPERR:
          return " SEGV_MAPERR ";
        case SEGV_ACCERR:
          return " SEGV_ACCERR ";
      }
      break;
    default:
      return nullptr;
  }
  return " <unknown> ";
}

// The crash report. Runs on the crashed thread: only async-signal-safe
// calls, no lock, no allocation.
void StackDumpSignalHandler(int signal, siginfo_t* info, void* context) {
  SignalHandlerFunction first_chance =
      g_first_chance_callback.load(std::memory_order_relaxed);
  if (first_chance && first_chance(signal, info, context)) {
    // SA_RESETHAND removed this handler on entry; the callback dealt with
    // the signal, so stay ready for the next one.
    InstallStackDumpHandler(signal);
    return;
  }

  g_in_signal_handler.store(1, std::memory_order_relaxed);
  if (BeingDebugged())
    BreakDebugger();

  char buffer[1024] = {};
  PrintToStderr("Received signal ");
  internal::itoa_r(signal, buffer, sizeof(buffer), 10, 0);
  PrintToStderr(buffer);
  if (const char* code_name = SignalCodeName(signal, info->si_code)) {
    PrintToStderr(code_name);
    memset(buffer, 0, sizeof(buffer));
    internal::itoa_r(reinterpret_cast<intptr_t>(info->si_addr), buffer,
                     sizeof(buffer), 16, 12);
    PrintToStderr(buffer);
  }
  PrintToStderr("\n");
  StackTrace().Print();
  PrintToStderr("[end of stack trace]\n");

  if (::signal(signal, SIG_DFL) == SIG_ERR)
    _exit(1);
  // A fault repeats when the handler returns and then meets the default
  // action. A signal sent by a process (kill, raise, abort's own raise) does
  // not repeat, and returning would leave the process running after its
  // crash report: send it again. It stays blocked until the handler returns.
  if (info->si_code <= 0)
    raise(signal);
}

}  // namespace

size_t CollectStackTrace(void** trace, size_t count) {
  int frames = backtrace(trace, static_cast<int>(count));
  return frames < 0 ? 0 : static_cast<size_t>(frames);
}

void StackTrace::Print() const {
  PrintWithPrefix(nullptr);
}

void StackTrace::PrintWithPrefix(const char* prefix) const {
  PrintBacktraceOutputHandler handler;
  ProcessBacktrace(trace_, count_, prefix, &handler);
}

void StackTrace::OutputToStreamWithPrefix(std::ostream* os,
                                          const char* prefix) const {
  StreamBacktraceOutputHandler handler(os);
  ProcessBacktrace(trace_, count_, prefix, &handler);
}

uintptr_t GetStackEnd() {
  return reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
}

bool EnableInProcessStackDumping() {
  struct sigaction sigpipe_action;
  memset(&sigpipe_action, 0, sizeof(sigpipe_action));
  sigpipe_action.sa_handler = SIG_IGN;
  sigemptyset(&sigpipe_action.sa_mask);
  bool success = sigaction(SIGPIPE, &sigpipe_action, nullptr) == 0;

  // The first capture loads the unwinder, which allocates; do it now rather
  // than inside the crash handler.
  StackTrace warm_up;
  (void)warm_up;

  for (int signal : {SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS})
    success &= InstallStackDumpHandler(signal);
  return success;
}

bool SetStackDumpFirstChanceCallback(SignalHandlerFunction handler) {
  g_first_chance_callback.store(handler, std::memory_order_relaxed);
  return true;
}

namespace internal {

char* itoa_r(intptr_t value,
             char* buffer,
             size_t size,
             int base,
             size_t padding) {
  // Room for the terminating NUL.
  size_t needed = 1;
  if (size == 0)
    return nullptr;
  if (base < 2 || base > 16) {
    buffer[0] = '\0';
    return nullptr;
  }

  char* start = buffer;
  uintptr_t magnitude = static_cast<uintptr_t>(value);
  if (value < 0 && base == 10) {
    // Negate in unsigned arithmetic: the most negative value has no positive
    // counterpart of the same signed type.
    magnitude = ~magnitude + 1;
    if (++needed > size) {
      buffer[0] = '\0';
      return nullptr;
    }
    *start++ = '-';
  }

  char* digit = start;
  do {
    if (++needed > size) {
      buffer[0] = '\0';
      return nullptr;
    }
    *digit++ = "0123456789abcdef"[magnitude % static_cast<uintptr_t>(base)];
    magnitude /= static_cast<uintptr_t>(base);
    if (padding > 0)
      --padding;
  } while (magnitude > 0 || padding > 0);
  *digit = '\0';

  // The digits were produced least significant first.
  for (char *low = start, *high = digit - 1; low < high; ++low, --high) {
    char c = *low;
    *low = *high;
    *high = c;
  }
  return buffer;
}

}  // namespace internal

}  // namespace debug
}  // namespace base
