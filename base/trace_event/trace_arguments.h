// TraceArguments: the at most two named, typed arguments of one trace event,
// built on the emitter's stack and moved into the stored event.
//
//   TraceArguments args("file_name", file, "size", size);  // two values
//   TraceArguments one("state", std::make_unique<TracedValue>());  // owned
//
// A value is one 8-byte TraceValue cell read through a separate type code.
// Strings are kept by pointer (TRACE_VALUE_TYPE_STRING, the text must live
// as long as the trace) or copied into the event's StringStorage when the
// event is stored (TRACE_VALUE_TYPE_COPY_STRING, any std::string). A
// ConvertableToTraceFormat value is owned by the arguments and destroyed
// with them, also when the event is never stored.
#ifndef BASE_TRACE_EVENT_TRACE_ARGUMENTS_H_
#define BASE_TRACE_EVENT_TRACE_ARGUMENTS_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// The type codes of an argument value.
#define TRACE_VALUE_TYPE_BOOL (static_cast<unsigned char>(1))
#define TRACE_VALUE_TYPE_UINT (static_cast<unsigned char>(2))
#define TRACE_VALUE_TYPE_INT (static_cast<unsigned char>(3))
#define TRACE_VALUE_TYPE_DOUBLE (static_cast<unsigned char>(4))
#define TRACE_VALUE_TYPE_POINTER (static_cast<unsigned char>(5))
#define TRACE_VALUE_TYPE_STRING (static_cast<unsigned char>(6))
#define TRACE_VALUE_TYPE_COPY_STRING (static_cast<unsigned char>(7))
#define TRACE_VALUE_TYPE_CONVERTABLE (static_cast<unsigned char>(8))

namespace base {
namespace trace_event {

class TraceArguments;
class TraceEventMemoryOverhead;

// The writer of a binary trace form. This system writes none: every
// argument answers false to AppendToProto.
class ProtoAppender;

// An argument that writes its own JSON value when the trace is written,
// possibly long after the event and on another thread.
class ConvertableToTraceFormat {
 public:
  ConvertableToTraceFormat() = default;
  ConvertableToTraceFormat(const ConvertableToTraceFormat&) = delete;
  ConvertableToTraceFormat& operator=(const ConvertableToTraceFormat&) = delete;
  virtual ~ConvertableToTraceFormat() = default;

  // Appends one JSON value (an object, usually) to `out`.
  virtual void AppendAsTraceFormat(std::string* out) const = 0;

  // False: no binary form.
  virtual bool AppendToProto(ProtoAppender* appender);

  // One object of one machine word, unless the argument knows better.
  virtual void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

  // The JSON value as a new text.
  std::string ToString() const;
};

// One argument value; its meaning comes from the type code beside it.
union TraceValue {
  bool as_bool;
  unsigned long long as_uint;
  long long as_int;
  double as_double;
  const void* as_pointer;
  const char* as_string;
  ConvertableToTraceFormat* as_convertable;

  // The value's text: for JSON, doubles that are not finite, pointers and
  // strings are quoted and strings escaped; otherwise everything is bare.
  void AppendAsJSON(unsigned char type, std::string* out) const {
    Append(type, true, out);
  }
  void AppendAsString(unsigned char type, std::string* out) const {
    Append(type, false, out);
  }
  void Append(unsigned char type, bool as_json, std::string* out) const;

  // The type code a C++ value is stored under, and its cell.
  template <typename T>
  static constexpr unsigned char TypeFor();
  template <typename T>
  static TraceValue Make(T&& value);
};

// The copies of one event's texts: one heap block holding a byte count and
// then the texts, each with its NUL, back to back; nothing at all when no
// text is copied.
class StringStorage {
 public:
  StringStorage() = default;
  StringStorage(const StringStorage&) = delete;
  StringStorage& operator=(const StringStorage&) = delete;
  StringStorage(StringStorage&& other) noexcept : data_(other.data_) {
    other.data_ = nullptr;
  }
  StringStorage& operator=(StringStorage&& other) noexcept;
  ~StringStorage();

  // Makes the text area `alloc_size` bytes long (0 frees the block). The
  // area is not cleared; a size equal to the current one keeps the block.
  void Reset(size_t alloc_size = 0) {
    // Most events copy nothing: no block to free, none to make.
    if (!alloc_size && !data_)
      return;
    ResetSlow(alloc_size);
  }

  bool empty() const { return !data_; }
  size_t size() const { return data_ ? data_->size : 0; }
  const char* data() const { return data_ ? data_->chars : nullptr; }
  char* data() { return data_ ? data_->chars : nullptr; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char* begin() { return data(); }
  char* end() { return data() + size(); }

  // Whether every copied-string argument points into the text area.
  bool Contains(const TraceArguments& args) const;

  // What the block costs: its byte count plus the count's own word.
  size_t EstimateTraceMemoryOverhead() const {
    return data_ ? sizeof(size_t) + data_->size : 0;
  }

 private:
  void ResetSlow(size_t alloc_size);

  struct Data {
    size_t size;
    char chars[1];  // really `size` bytes
  };
  Data* data_ = nullptr;
};

class TraceArguments {
 public:
  static constexpr size_t kMaxSize = 2;

  TraceArguments() = default;

  // The first min(num_args, 2) entries of three parallel arrays; values are
  // given as the bit patterns of their cells.
  TraceArguments(int num_args,
                 const char* const* arg_names,
                 const unsigned char* arg_types,
                 const unsigned long long* arg_values);

  // One or two (name, value) pairs; the value's C++ type chooses the type
  // code (TraceValue::TypeFor). Names are static text.
  template <typename T>
  TraceArguments(const char* arg1_name, T&& arg1_value) : size_(1) {
    types_[0] = TraceValue::TypeFor<T>();
    names_[0] = arg1_name;
    values_[0] = TraceValue::Make(std::forward<T>(arg1_value));
  }
  template <typename T1, typename T2>
  TraceArguments(const char* arg1_name,
                 T1&& arg1_value,
                 const char* arg2_name,
                 T2&& arg2_value)
      : size_(2) {
    types_[0] = TraceValue::TypeFor<T1>();
    names_[0] = arg1_name;
    values_[0] = TraceValue::Make(std::forward<T1>(arg1_value));
    types_[1] = TraceValue::TypeFor<T2>();
    names_[1] = arg2_name;
    values_[1] = TraceValue::Make(std::forward<T2>(arg2_value));
  }

  TraceArguments(const TraceArguments&) = delete;
  TraceArguments& operator=(const TraceArguments&) = delete;
  // The source is left without arguments, so it owns nothing.
  TraceArguments(TraceArguments&& other) noexcept { MoveFrom(other); }
  TraceArguments& operator=(TraceArguments&& other) noexcept;
  ~TraceArguments() { Reset(); }

  size_t size() const { return size_; }
  const unsigned char* types() const { return types_; }
  const char* const* names() const { return names_; }
  const TraceValue* values() const { return values_; }
  TraceValue* values() { return values_; }

  // Destroys the owned convertables; no argument is left. Inline: every
  // recycled record and every emitter's block goes through it.
  void Reset() {
    for (size_t i = 0; i < size_; ++i) {
      if (types_[i] == TRACE_VALUE_TYPE_CONVERTABLE)
        DestroyConvertable(i);
    }
    size_ = 0;
  }

  // Copies texts into `storage` and points the arguments (and the two
  // extra texts, the event's name and scope) at the copies. With
  // `copy_all_strings` the extra texts, the argument names and the
  // by-pointer string values are copied too; otherwise only the
  // copied-string values are.
  void CopyStringsTo(StringStorage* storage,
                     bool copy_all_strings,
                     const char** extra_string1,
                     const char** extra_string2);

  // "TraceArguments(name=type(value), ...)", for diagnostics.
  void AppendDebugString(std::string* out);

 private:
  void MoveFrom(TraceArguments& other);
  void DestroyConvertable(size_t index);

  unsigned char size_ = 0;
  unsigned char types_[kMaxSize];
  const char* names_[kMaxSize];
  TraceValue values_[kMaxSize];
};

namespace internal {

template <typename T>
struct IsConvertablePtr : std::false_type {};
template <typename T, typename D>
struct IsConvertablePtr<std::unique_ptr<T, D>>
    : std::is_base_of<ConvertableToTraceFormat, T> {};

// How a statement passes its values on: owned convertables move, every
// other value (a temporary string included) is passed as the caller's
// object, which lives until the statement ends.
template <typename T>
decltype(auto) PassTraceArg(std::remove_reference_t<T>& value) {
  if constexpr (IsConvertablePtr<
                    std::remove_cv_t<std::remove_reference_t<T>>>::value) {
    return std::move(value);
  } else {
    return static_cast<const std::remove_reference_t<T>&>(value);
  }
}

}  // namespace internal

template <typename T>
constexpr unsigned char TraceValue::TypeFor() {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_same_v<V, bool>) {
    return TRACE_VALUE_TYPE_BOOL;
  } else if constexpr (std::is_integral_v<V>) {
    return std::is_unsigned_v<V> ? TRACE_VALUE_TYPE_UINT : TRACE_VALUE_TYPE_INT;
  } else if constexpr (std::is_enum_v<V>) {
    return std::is_unsigned_v<std::underlying_type_t<V>> ? TRACE_VALUE_TYPE_UINT
                                                         : TRACE_VALUE_TYPE_INT;
  } else if constexpr (std::is_floating_point_v<V>) {
    return TRACE_VALUE_TYPE_DOUBLE;
  } else if constexpr (std::is_same_v<V, std::string>) {
    // The event copies it when stored: the string may go away at once.
    return TRACE_VALUE_TYPE_COPY_STRING;
  } else if constexpr (internal::IsConvertablePtr<V>::value) {
    return TRACE_VALUE_TYPE_CONVERTABLE;
  } else if constexpr (std::is_convertible_v<V, const char*>) {
    return TRACE_VALUE_TYPE_STRING;
  } else {
    static_assert(std::is_pointer_v<V>, "unsupported trace argument type");
    return TRACE_VALUE_TYPE_POINTER;
  }
}

template <typename T>
TraceValue TraceValue::Make(T&& value) {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  TraceValue cell;
  cell.as_uint = 0;
  constexpr unsigned char type = TypeFor<T>();
  if constexpr (type == TRACE_VALUE_TYPE_BOOL) {
    cell.as_bool = value;
  } else if constexpr (type == TRACE_VALUE_TYPE_UINT) {
    cell.as_uint = static_cast<unsigned long long>(value);
  } else if constexpr (type == TRACE_VALUE_TYPE_INT) {
    cell.as_int = static_cast<long long>(value);
  } else if constexpr (type == TRACE_VALUE_TYPE_DOUBLE) {
    cell.as_double = static_cast<double>(value);
  } else if constexpr (type == TRACE_VALUE_TYPE_COPY_STRING) {
    static_assert(std::is_lvalue_reference_v<T>,
                  "a temporary string is gone before the event copies it");
    cell.as_string = value.c_str();
  } else if constexpr (type == TRACE_VALUE_TYPE_CONVERTABLE) {
    static_assert(!std::is_lvalue_reference_v<T>,
                  "pass an owned argument with std::move");
    cell.as_convertable = value.release();
  } else if constexpr (type == TRACE_VALUE_TYPE_STRING) {
    cell.as_string = value;
  } else {
    static_assert(std::is_pointer_v<V>);
    cell.as_pointer = static_cast<const void*>(value);
  }
  return cell;
}

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_ARGUMENTS_H_
