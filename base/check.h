// Fatal checks: CHECK, CHECK_EQ and the other comparisons, PCHECK, DCHECK.
//
// A passing check evaluates its condition (or its two operands) and nothing
// else. A failing one builds a FATAL log message "Check failed: <condition>. "
// followed by whatever the caller streams, and ends the process.
//
//   CHECK(fd >= 0) << "while opening " << path;
//   CHECK_LE(index, size_);
//
// Interim form: the macro interface is final; the message path is a minimal
// one until logging lands.
#ifndef BASE_CHECK_H_
#define BASE_CHECK_H_

#include <sstream>
#include <string>

namespace logging {

// Holds the message of one failed check; its destructor emits it and ends
// the process.
struct CheckOpResult;

class CheckError {
 public:
  static CheckError Check(const char* file, int line, const char* condition);
  static CheckError CheckOp(const char* file, int line,
                            CheckOpResult* result);
  static CheckError PCheck(const char* file, int line, const char* condition);

  CheckError(CheckError&&) = default;
  CheckError& operator=(CheckError&&) = delete;
  [[noreturn]] ~CheckError();

  std::ostream& stream() { return stream_; }

 private:
  CheckError(const char* file, int line) : file_(file), line_(line) {}

  const char* file_;
  int line_;
  int saved_errno_ = 0;
  bool errno_message_ = false;
  std::ostringstream stream_;
};

// Swallows the stream expression of a check so that the whole statement has
// type void in both arms of the conditional.
struct Voidify {
  void operator&(std::ostream&) {}
};

// Null when the comparison held, else the text "expr (v1 vs. v2)".
struct CheckOpResult {
  explicit CheckOpResult(std::string* message = nullptr) : message(message) {}
  CheckOpResult(CheckOpResult&& other) : message(other.message) {
    other.message = nullptr;
  }
  ~CheckOpResult() { delete message; }
  explicit operator bool() const { return message == nullptr; }
  std::string* message;
};

template <typename T>
std::string CheckOpValueString(const T& v) {
  std::ostringstream s;
  if constexpr (requires { s << v; }) {
    s << v;
  } else {
    s << "<unprintable>";
  }
  return s.str();
}

template <typename A, typename B, typename Cmp>
CheckOpResult CheckOpImpl(const A& a, const B& b, Cmp cmp,
                          const char* expression) {
  if (cmp(a, b)) [[likely]]
    return CheckOpResult();
  return CheckOpResult(new std::string(std::string(expression) + " (" +
                                       CheckOpValueString(a) + " vs. " +
                                       CheckOpValueString(b) + ")"));
}

}  // namespace logging

#define CHECK(condition)                           \
  (condition) ? (void)0                            \
              : ::logging::Voidify() &             \
                    ::logging::CheckError::Check(  \
                        __FILE__, __LINE__, #condition).stream()

#define PCHECK(condition)                          \
  (condition) ? (void)0                            \
              : ::logging::Voidify() &             \
                    ::logging::CheckError::PCheck( \
                        __FILE__, __LINE__, #condition).stream()

// Evaluates each operand once; only a failed comparison renders them.
#define CHECK_OP(op, a, b)                                                  \
  switch (0)                                                                \
  case 0:                                                                   \
  default:                                                                  \
    if (::logging::CheckOpResult rx_check_result = ::logging::CheckOpImpl( \
            (a), (b), [](const auto& x, const auto& y) { return x op y; },  \
            #a " " #op " " #b))                                             \
      ;                                                                     \
    else                                                                    \
      ::logging::CheckError::CheckOp(__FILE__, __LINE__, &rx_check_result)  \
          .stream()

#define CHECK_EQ(a, b) CHECK_OP(==, a, b)
#define CHECK_NE(a, b) CHECK_OP(!=, a, b)
#define CHECK_LE(a, b) CHECK_OP(<=, a, b)
#define CHECK_LT(a, b) CHECK_OP(<, a, b)
#define CHECK_GE(a, b) CHECK_OP(>=, a, b)
#define CHECK_GT(a, b) CHECK_OP(>, a, b)

// Debug checks are compiled (so that they keep building) but never evaluated:
// debug checks are switched off throughout the system.
#define DCHECK(condition)        \
  while (false && (condition)) \
  ::logging::Voidify() & *static_cast<std::ostream*>(nullptr)
#define DPCHECK(condition) DCHECK(condition)
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))
#define DCHECK_IS_ON() 0

#define NOTREACHED() DCHECK(false)

#endif  // BASE_CHECK_H_
