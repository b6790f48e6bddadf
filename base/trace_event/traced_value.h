// TracedValue: a structured trace argument, a tree of dictionaries and
// arrays of integers, doubles, booleans and strings that is recorded as a
// flat run of tagged items and written as JSON only when the trace is.
//
//   auto state = std::make_unique<TracedValue>();
//   state->SetInteger("pending", 3);
//   state->BeginArray("queues");
//   state->AppendString("default");
//   state->EndArray();
//   TRACE_EVENT_INSTANT1("base", "State", TRACE_EVENT_SCOPE_THREAD,
//                        "state", std::move(state));
//
// The top level is a dictionary. Names given to the plain setters are kept
// by address, so they must be static text; the ...WithCopiedName forms copy
// theirs. A value is built on one thread and only read afterwards.
#ifndef BASE_TRACE_EVENT_TRACED_VALUE_H_
#define BASE_TRACE_EVENT_TRACED_VALUE_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/strings/string_piece.h"
#include "base/trace_event/trace_arguments.h"

namespace base {

class Value;

namespace trace_event {

class TracedValue : public ConvertableToTraceFormat {
 public:
  // What records the items. The built-in writer keeps them in a Pickle; an
  // embedder may install a factory for writers of its own.
  class Writer {
   public:
    virtual ~Writer() = default;

    virtual void BeginArray() = 0;
    virtual void BeginDictionary() = 0;
    virtual void EndDictionary() = 0;
    virtual void EndArray() = 0;

    // Members of the current dictionary.
    virtual void SetInteger(const char* name, int value) = 0;
    virtual void SetDouble(const char* name, double value) = 0;
    virtual void SetBoolean(const char* name, bool value) = 0;
    virtual void SetString(const char* name, StringPiece value) = 0;
    virtual void SetValue(const char* name, Writer* value) = 0;
    virtual void BeginDictionary(const char* name) = 0;
    virtual void BeginArray(const char* name) = 0;

    virtual void SetIntegerWithCopiedName(StringPiece name, int value) = 0;
    virtual void SetDoubleWithCopiedName(StringPiece name, double value) = 0;
    virtual void SetBooleanWithCopiedName(StringPiece name, bool value) = 0;
    virtual void SetStringWithCopiedName(StringPiece name,
                                         StringPiece value) = 0;
    virtual void SetValueWithCopiedName(StringPiece name, Writer* value) = 0;
    virtual void BeginDictionaryWithCopiedName(StringPiece name) = 0;
    virtual void BeginArrayWithCopiedName(StringPiece name) = 0;

    // Elements of the current array.
    virtual void AppendInteger(int value) = 0;
    virtual void AppendDouble(double value) = 0;
    virtual void AppendBoolean(bool value) = 0;
    virtual void AppendString(StringPiece value) = 0;

    virtual void AppendAsTraceFormat(std::string* out) const = 0;
    virtual bool AppendToProto(ProtoAppender* appender);
    virtual void EstimateTraceMemoryOverhead(
        TraceEventMemoryOverhead* overhead) = 0;

    virtual bool IsPickleWriter() const = 0;
    virtual bool IsProtoWriter() const = 0;
  };

  // Makes the writer of every later TracedValue that does not force JSON.
  using WriterFactoryCallback = std::unique_ptr<Writer> (*)(size_t capacity);

  TracedValue() : TracedValue(0) {}
  // `capacity`: bytes to reserve for the items (0 reserves nothing). With
  // `force_json` the built-in writer is used whatever factory is set.
  explicit TracedValue(size_t capacity) : TracedValue(capacity, false) {}
  TracedValue(size_t capacity, bool force_json);
  ~TracedValue() override;

  // Installs the writer factory for the process (null removes it).
  static void SetWriterFactoryCallbacks(WriterFactoryCallback callback);

  void EndDictionary();
  void EndArray();

  // Members of the current dictionary.
  void SetInteger(const char* name, int value);
  void SetDouble(const char* name, double value);
  void SetBoolean(const char* name, bool value);
  void SetString(const char* name, StringPiece value);
  // `value`'s items, as a nested dictionary; both must use the built-in
  // writer.
  void SetValue(const char* name, TracedValue* value);
  void BeginDictionary(const char* name);
  void BeginArray(const char* name);

  void SetIntegerWithCopiedName(StringPiece name, int value);
  void SetDoubleWithCopiedName(StringPiece name, double value);
  void SetBooleanWithCopiedName(StringPiece name, bool value);
  void SetStringWithCopiedName(StringPiece name, StringPiece value);
  void SetValueWithCopiedName(StringPiece name, TracedValue* value);
  void BeginDictionaryWithCopiedName(StringPiece name);
  void BeginArrayWithCopiedName(StringPiece name);

  // Elements of the current array.
  void AppendInteger(int value);
  void AppendDouble(double value);
  void AppendBoolean(bool value);
  void AppendString(StringPiece value);
  void BeginArray();
  void BeginDictionary();

  // ConvertableToTraceFormat:
  void AppendAsTraceFormat(std::string* out) const override;
  bool AppendToProto(ProtoAppender* appender) override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

  // The items as a dictionary Value (the built-in writer only). Doubles
  // that are not finite become the strings "NaN", "Infinity", "-Infinity".
  std::unique_ptr<Value> ToBaseValue() const;
  // That dictionary as pretty-printed JSON.
  std::string ToFormattedJSON() const;

 private:
  std::unique_ptr<Writer> writer_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACED_VALUE_H_
