// Fatal checks: CHECK, the comparisons CHECK_EQ ... CHECK_GT, PCHECK, and the
// debug forms DCHECK ..., which are compiled but never evaluated.
//
//   CHECK(fd >= 0) << "while opening " << path;
//   CHECK_LE(index, size_);      // "Check failed: index <= size_ (5 vs. 3)"
//   PCHECK(close(fd) == 0);      // adds ": <error text> (<errno>)"
//
// A passing check evaluates its condition (or its two operands and the
// comparison) and nothing else: no object is built, no text is formatted and
// no function is called. A failing one builds a FATAL LogMessage
// (base/logging.h) that names the file and line and reads "Check failed: "
// followed by the condition; at the end of the statement the message is
// emitted and the process ends, unless a ScopedLogAssertHandler is installed,
// in which case the handler runs and execution continues after the check.
//
// This header is included almost everywhere, so it only forward-declares the
// message types; the failure path lives in check.cc.
#ifndef BASE_CHECK_H_
#define BASE_CHECK_H_

#include <stddef.h>

#include <ostream>
#include <type_traits>

namespace logging {

class LogMessage;

// Owns the message of one failed check. Created only on failure; destroying
// it deletes the message through its virtual destructor, which emits it.
class CheckError {
 public:
  static CheckError Check(const char* file, int line, const char* condition);
  // Takes the comparison text built by MakeCheckOpString, frees it and sets
  // *comparison_text to null.
  static CheckError CheckOp(const char* file, int line, char** comparison_text);
  // Reads errno before anything else can change it.
  static CheckError PCheck(const char* file, int line, const char* condition);
  static CheckError PCheck(const char* file, int line);

  // The debug-check entry points behave exactly as their plain forms. Debug
  // checks are switched off, so nothing reaches them through the macros.
  static CheckError DCheck(const char* file, int line, const char* condition);
  static CheckError DCheckOp(const char* file,
                             int line,
                             char** comparison_text);
  static CheckError DPCheck(const char* file, int line, const char* condition);

  // An ERROR line "Not implemented reached in <function>"; the process goes
  // on.
  static CheckError NotImplemented(const char* file,
                                   int line,
                                   const char* function);

  CheckError(CheckError&& other) noexcept : log_message_(other.log_message_) {
    other.log_message_ = nullptr;
  }
  CheckError(const CheckError&) = delete;
  CheckError& operator=(const CheckError&) = delete;
  CheckError& operator=(CheckError&&) = delete;
  ~CheckError();

  // The held message's stream, for the caller's extra text.
  std::ostream& stream();

 private:
  explicit CheckError(LogMessage* log_message) : log_message_(log_message) {}

  LogMessage* log_message_;
};

// Makes both arms of the conditional in the check macros have type void.
// Binds looser than << and tighter than ?:.
class Voidify {
 public:
  void operator&(std::ostream&) {}
};

// Value texts of a failed comparison. Each returns a heap text (malloc) that
// MakeCheckOpString frees.
char* MakeCheckOpValueString(int v);
char* MakeCheckOpValueString(unsigned v);
char* MakeCheckOpValueString(long v);
char* MakeCheckOpValueString(unsigned long v);
char* MakeCheckOpValueString(long long v);
char* MakeCheckOpValueString(unsigned long long v);
char* MakeCheckOpValueString(const void* v);
char* MakeCheckOpValueString(std::nullptr_t v);
char* MakeCheckOpValueString(double v);

// Renders a value of any other type through its stream operator, called by
// `stream_func` with (stream, value).
char* StreamValToStr(const void* v,
                     void (*stream_func)(std::ostream&, const void*));

// expression + " (" + v1 + " vs. " + v2 + ")" as a heap text; frees v1 and v2.
char* MakeCheckOpString(const char* expression, char* v1, char* v2);
char* CreateCheckOpLogMessageString(const char* expression, char* v1, char* v2);

namespace internal {

template <typename T>
concept HasCheckOpValueOverload =
    std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
    std::is_same_v<T, long> || std::is_same_v<T, unsigned long> ||
    std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long> ||
    std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, double>;

template <typename T>
concept IsCharPointer = std::is_pointer_v<T> &&
    (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, signed char> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, unsigned char>);

template <typename T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

template <typename T>
void StreamValue(std::ostream& os, const void* v) {
  os << *static_cast<const T*>(v);
}

template <typename T>
void StreamUnderlying(std::ostream& os, const void* v) {
  os << +static_cast<std::underlying_type_t<T>>(*static_cast<const T*>(v));
}

void StreamUnprintable(std::ostream& os, const void* v);

}  // namespace internal

template <typename T>
char* CheckOpValueStr(const T& v) {
  if constexpr (internal::HasCheckOpValueOverload<T>) {
    return MakeCheckOpValueString(v);
  } else if constexpr (std::is_pointer_v<T> && !internal::IsCharPointer<T>) {
    // Pointers other than C texts print as addresses.
    return MakeCheckOpValueString(reinterpret_cast<const void*>(v));
  } else if constexpr (internal::Streamable<T>) {
    return StreamValToStr(&v, &internal::StreamValue<T>);
  } else if constexpr (std::is_enum_v<T>) {
    // A scoped enumeration without a stream operator prints its number.
    return StreamValToStr(&v, &internal::StreamUnderlying<T>);
  } else {
    return StreamValToStr(&v, &internal::StreamUnprintable);
  }
}

// The failure half of a comparison, kept out of line so that the inline part
// of a check is the comparison and one branch.
template <typename T, typename U>
[[gnu::noinline, gnu::cold]] char* MakeCheckOpString(const T& v1,
                                                     const U& v2,
                                                     const char* expression) {
  return MakeCheckOpString(expression, CheckOpValueStr(v1),
                           CheckOpValueStr(v2));
}

// Each returns null when the comparison holds, else the comparison text.
#define RX_DEFINE_CHECK_OP_IMPL(name, op)                     \
  template <typename T, typename U>                           \
  constexpr char* Check##name##Impl(const T& v1, const U& v2, \
                                    const char* expression) { \
    if (__builtin_expect(!!(v1 op v2), 1))                    \
      return nullptr;                                         \
    return MakeCheckOpString(v1, v2, expression);             \
  }
RX_DEFINE_CHECK_OP_IMPL(EQ, ==)
RX_DEFINE_CHECK_OP_IMPL(NE, !=)
RX_DEFINE_CHECK_OP_IMPL(LE, <=)
RX_DEFINE_CHECK_OP_IMPL(LT, <)
RX_DEFINE_CHECK_OP_IMPL(GE, >=)
RX_DEFINE_CHECK_OP_IMPL(GT, >)
#undef RX_DEFINE_CHECK_OP_IMPL

// The stream of the debug forms, which are never evaluated; it exists so
// that their streamed values still have to compile.
extern std::ostream* g_swallow_stream;

// The allocation-free fatal path for signal handlers and code that may not
// allocate: writes the message (and a newline when it has none) to
// descriptor 2 and ends the process.
void RawCheck(const char* message);

}  // namespace logging

// Evaluates `stream` only when `condition` is false.
#define RX_LAZY_CHECK_STREAM(stream, condition) \
  __builtin_expect(!!(condition), 1) ? (void)0 : ::logging::Voidify() & (stream)

#define CHECK(condition)                                                     \
  RX_LAZY_CHECK_STREAM(                                                      \
      ::logging::CheckError::Check(__FILE__, __LINE__, #condition).stream(), \
      condition)

#define PCHECK(condition)                                                     \
  RX_LAZY_CHECK_STREAM(                                                       \
      ::logging::CheckError::PCheck(__FILE__, __LINE__, #condition).stream(), \
      condition)

// Evaluates each operand once; only a failed comparison renders them. The
// switch keeps a caller's dangling else from binding to the macro's if.
#define CHECK_OP(name, op, val1, val2)                                      \
  switch (0)                                                                \
  case 0:                                                                   \
  default:                                                                  \
    if (char* rx_check_op_text = ::logging::Check##name##Impl(              \
            (val1), (val2), #val1 " " #op " " #val2);                       \
        !rx_check_op_text)                                                  \
      ;                                                                     \
    else                                                                    \
      ::logging::CheckError::CheckOp(__FILE__, __LINE__, &rx_check_op_text) \
          .stream()

#define CHECK_EQ(val1, val2) CHECK_OP(EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) CHECK_OP(NE, !=, val1, val2)
#define CHECK_LE(val1, val2) CHECK_OP(LE, <=, val1, val2)
#define CHECK_LT(val1, val2) CHECK_OP(LT, <, val1, val2)
#define CHECK_GE(val1, val2) CHECK_OP(GE, >=, val1, val2)
#define CHECK_GT(val1, val2) CHECK_OP(GT, >, val1, val2)

// Debug checks are switched off throughout the system. They are compiled, so
// that they keep building, but their conditions and streamed values are
// never evaluated.
#define DCHECK_IS_ON() 0
#define RX_EAT_CHECK_STREAM(condition) \
  true ? (void)0                       \
       : ::logging::Voidify() & (*::logging::g_swallow_stream << !(condition))
#define DCHECK(condition) RX_EAT_CHECK_STREAM(condition)
#define DPCHECK(condition) RX_EAT_CHECK_STREAM(condition)
#define DCHECK_EQ(val1, val2) RX_EAT_CHECK_STREAM((val1) == (val2))
#define DCHECK_NE(val1, val2) RX_EAT_CHECK_STREAM((val1) != (val2))
#define DCHECK_LE(val1, val2) RX_EAT_CHECK_STREAM((val1) <= (val2))
#define DCHECK_LT(val1, val2) RX_EAT_CHECK_STREAM((val1) < (val2))
#define DCHECK_GE(val1, val2) RX_EAT_CHECK_STREAM((val1) >= (val2))
#define DCHECK_GT(val1, val2) RX_EAT_CHECK_STREAM((val1) > (val2))

#define NOTREACHED() DCHECK(false)

#endif  // BASE_CHECK_H_
