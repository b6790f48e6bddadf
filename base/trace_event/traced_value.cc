/*
 * Records a tree of named values as a flat run of tagged items in a pickle, and turns that run
 * into JSON text or a Value tree on request. TracedValue forwards recording calls to the writer
 * chosen at construction: one from the process-wide factory, or else PickleWriter. Recording keeps
 * no track of nesting, so AppendAsTraceFormat and ToBaseValue each rebuild it with a stack while
 * walking the items in order. A key is stored after its value, and only for dictionary members, so
 * the calls made must fit the container that is open.
 */
#include "base/trace_event/traced_value.h"

#include <math.h>
#include <stdint.h>

#include <atomic>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/json/json_writer.h"
#include "base/json/string_escape.h"
#include "base/pickle.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/values.h"

namespace base {
namespace trace_event {

namespace {

// The item tags. A tag is written as one raw byte (a 4-byte field).
constexpr char kTypeStartDict = '{';
// Closing tags stand alone: neither a value nor a key follows them.
constexpr char kTypeEndDict = '}';
constexpr char kTypeStartArray = '[';
constexpr char kTypeEndArray = ']';
constexpr char kTypeBool = 'b';
constexpr char kTypeInt = 'i';
constexpr char kTypeDouble = 'd';
// This tag marks both a string value and a copied key. Readers tell them apart by position: inside
// a dictionary, the tag right after a value or an opening tag belongs to the key.
constexpr char kTypeString = 's';
// A key: the name's address (the name is static text), or the name itself.
constexpr char kTypeCStr = '*';

std::atomic<TracedValue::WriterFactoryCallback> g_writer_factory_callback{
    nullptr};

// The built-in writer: the items back to back in one pickle.
class PickleWriter final : public TracedValue::Writer {
 public:
  // The capacity is only a starting size; the pickle still grows when the items need more.
  explicit PickleWriter(size_t capacity) {
    if (capacity)
      pickle_.Reserve(capacity);
  }

  // The downcasts to PickleWriter rely on this answer, so a writer of another class must return
  // false.
  bool IsPickleWriter() const override { return true; }
  bool IsProtoWriter() const override { return false; }

  // Value first, then key, as in the other scalar setters. SetInteger("pending", 3) writes 'i', 3,
  // '*' and the name's address: 4 + 4 + 4 + 8 = 20 bytes.
  void SetInteger(const char* name, int value) override {
    WriteTag(kTypeInt);
    pickle_.WriteInt(value);
    WriteKeyNameAsRawPtr(name);
  }
  // The name's characters go into the pickle, so the caller may free them afterwards. For
  // "pending" the key takes 16 bytes (tag, length 7, seven characters padded to eight) against 12
  // by address.
  void SetIntegerWithCopiedName(StringPiece name, int value) override {
    WriteTag(kTypeInt);
    pickle_.WriteInt(value);
    WriteKeyNameWithCopy(name);
  }
  void SetDouble(const char* name, double value) override {
    WriteTag(kTypeDouble);
    pickle_.WriteDouble(value);
    WriteKeyNameAsRawPtr(name);
  }
  void SetDoubleWithCopiedName(StringPiece name, double value) override {
    WriteTag(kTypeDouble);
    pickle_.WriteDouble(value);
    WriteKeyNameWithCopy(name);
  }
  void SetBoolean(const char* name, bool value) override {
    WriteTag(kTypeBool);
    pickle_.WriteBool(value);
    WriteKeyNameAsRawPtr(name);
  }
  void SetBooleanWithCopiedName(StringPiece name, bool value) override {
    WriteTag(kTypeBool);
    pickle_.WriteBool(value);
    WriteKeyNameWithCopy(name);
  }
  void SetString(const char* name, StringPiece value) override {
    WriteTag(kTypeString);
    pickle_.WriteString(value);
    WriteKeyNameAsRawPtr(name);
  }
  void SetStringWithCopiedName(StringPiece name, StringPiece value) override {
    WriteTag(kTypeString);
    pickle_.WriteString(value);
    WriteKeyNameWithCopy(name);
  }
  // The argument's top-level dictionary has no tags of its own, so a pair is written round its
  // items. Containers inside it must already be closed: one left open would take the closing tag
  // written here as its own.
  void SetValue(const char* name, TracedValue::Writer* value) override {
    CHECK(value->IsPickleWriter());
    BeginDictionary(name);
    AppendPayloadOf(value);
    EndDictionary();
  }
  void SetValueWithCopiedName(StringPiece name,
                              TracedValue::Writer* value) override {
    CHECK(value->IsPickleWriter());
    BeginDictionaryWithCopiedName(name);
    AppendPayloadOf(value);
    EndDictionary();
  }

  // A container has no value field, so its key comes directly after the opening tag.
  void BeginDictionary(const char* name) override {
    WriteTag(kTypeStartDict);
    WriteKeyNameAsRawPtr(name);
  }
  void BeginDictionaryWithCopiedName(StringPiece name) override {
    WriteTag(kTypeStartDict);
    WriteKeyNameWithCopy(name);
  }
  void BeginArray(const char* name) override {
    WriteTag(kTypeStartArray);
    WriteKeyNameAsRawPtr(name);
  }
  void BeginArrayWithCopiedName(StringPiece name) override {
    WriteTag(kTypeStartArray);
    WriteKeyNameWithCopy(name);
  }
  void BeginDictionary() override { WriteTag(kTypeStartDict); }
  void BeginArray() override { WriteTag(kTypeStartArray); }
  void EndDictionary() override { WriteTag(kTypeEndDict); }
  void EndArray() override { WriteTag(kTypeEndArray); }

  // The Append forms and the unnamed Begin forms write no key, so they belong inside an array. In
  // a dictionary the reader would take the next item's tag for the key's tag and misread what
  // follows.
  void AppendInteger(int value) override {
    WriteTag(kTypeInt);
    pickle_.WriteInt(value);
  }
  void AppendDouble(double value) override {
    WriteTag(kTypeDouble);
    pickle_.WriteDouble(value);
  }
  void AppendBoolean(bool value) override {
    WriteTag(kTypeBool);
    pickle_.WriteBool(value);
  }
  void AppendString(StringPiece value) override {
    WriteTag(kTypeString);
    pickle_.WriteString(value);
  }

  void AppendAsTraceFormat(std::string* out) const override;

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    // Allocated bytes come first, then the bytes in use; they differ by the pickle's spare
    // capacity.
    overhead->Add(TraceEventMemoryOverhead::kTracedValue,
                  pickle_.GetTotalAllocatedSize(),
                  pickle_.header_size() + pickle_.payload_size());
  }

  std::unique_ptr<Value> ToBaseValue() const;

 private:
  void WriteTag(char tag) { pickle_.WriteBytes(&tag, 1); }
  void WriteKeyNameAsRawPtr(const char* name) {
    WriteTag(kTypeCStr);
    // Widening to 64 bits gives the field one size whatever the pointer width. The text itself is
    // read only at output time.
    pickle_.WriteUInt64(
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)));
  }
  void WriteKeyNameWithCopy(StringPiece name) {
    WriteTag(kTypeString);
    pickle_.WriteString(name);
  }
  void AppendPayloadOf(TracedValue::Writer* value) {
    const Pickle& other = static_cast<PickleWriter*>(value)->pickle_;
    // WriteBytes adds no length prefix, so the copied items read back as if recorded here
    // directly. Pickle pads fields to four bytes, which keeps whatever is written next aligned.
    // Names held by address are copied as addresses.
    pickle_.WriteBytes(other.payload(), static_cast<int>(other.payload_size()));
  }

  Pickle pickle_;
};

// A key that follows a value or opens a container inside a dictionary.
std::string ReadKeyName(PickleIterator& it) {
  // Reading a key moves the iterator on to the next item, so this must run exactly once per
  // dictionary member, after the value has been read. A missing key or a null address yields an
  // empty name.
  const char* tag = nullptr;
  if (!it.ReadBytes(&tag, 1))
    return std::string();
  if (*tag == kTypeString) {
    std::string name;
    if (!it.ReadString(&name))
      return std::string();
    return name;
  }
  if (*tag == kTypeCStr) {
    uint64_t address = 0;
    if (!it.ReadUInt64(&address) || address == 0)
      return std::string();
    // Copies characters up to the terminating zero at the recorded address, so this works only in
    // the process that recorded the name.
    return std::string(
        reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
  }
  return std::string();
}

// Writes JSON in a single pass without building a tree. The items 'i' 3 "pending", '[' "queues",
// 's' "default", ']' come out as {"pending":3,"queues":["default"]}, and a value with no items
// gives {}.
void PickleWriter::AppendAsTraceFormat(std::string* out) const {
  struct Container {
    // Decides whether a key is read after each value, since array elements have none.
    bool is_dictionary;
    bool needs_comma;
  };
  std::vector<Container> stack;
  // Stands for the implied top-level dictionary, which has no opening tag in the pickle.
  stack.push_back({true, false});
  out->append("{");

  PickleIterator it(pickle_);
  const char* type = nullptr;
  while (it.ReadBytes(&type, 1)) {
    // Items past an unbalanced close have nowhere to go.
    if (stack.empty())
      break;
    // Closings are handled ahead of the comma logic; otherwise an array holding 1 and 2 would end
    // as [1,2,] instead of [1,2].
    if (*type == kTypeEndDict || *type == kTypeEndArray) {
      out->push_back(*type == kTypeEndDict ? '}' : ']');
      stack.pop_back();
      continue;
    }
    // An index rather than a reference, because push_back below may move the stack's storage. It
    // also keeps naming the parent after a new container has been pushed.
    const size_t enclosing = stack.size() - 1;
    if (stack[enclosing].needs_comma)
      out->append(",");
    // This consumes input as well as writing output, so each case must read its value first and
    // call this before writing that value.
    auto write_key = [&] {
      if (!stack[enclosing].is_dictionary)
        return;
      EscapeJSONString(ReadKeyName(it), true, out);
      out->append(":");
    };
    switch (*type) {
      case kTypeStartArray:
        write_key();
        out->append("[");
        stack.push_back({false, false});
        break;
      case kTypeStartDict:
        write_key();
        out->append("{");
        stack.push_back({true, false});
        break;
      case kTypeBool: {
        TraceValue json_value;
        // The read is done inside CHECK, which is evaluated in every build. Under DCHECK it could
        // be compiled out, leaving the iterator on the wrong field.
        CHECK(it.ReadBool(&json_value.as_bool));
        write_key();
        json_value.AppendAsJSON(TRACE_VALUE_TYPE_BOOL, out);
        break;
      }
      case kTypeInt: {
        int value;
        CHECK(it.ReadInt(&value));
        write_key();
        TraceValue json_value;
        json_value.as_int = value;
        json_value.AppendAsJSON(TRACE_VALUE_TYPE_INT, out);
        break;
      }
      case kTypeDouble: {
        TraceValue json_value;
        CHECK(it.ReadDouble(&json_value.as_double));
        write_key();
        json_value.AppendAsJSON(TRACE_VALUE_TYPE_DOUBLE, out);
        break;
      }
      case kTypeString: {
        std::string value;
        CHECK(it.ReadString(&value));
        write_key();
        EscapeJSONString(value, true, out);
        break;
      }
      default:
        break;
    }
    // Marks the parent, even when the item just opened a container, so the parent's next item gets
    // its comma after that container closes.
    stack[enclosing].needs_comma = true;
  }
  out->append("}");
}

// Builds the same tree as Value objects. Unlike the JSON text, which repeats a duplicate name,
// this keeps only the last value set under it.
std::unique_ptr<Value> PickleWriter::ToBaseValue() const {
  auto root = std::make_unique<Value>(Value::Type::DICTIONARY);
  Value* current = root.get();
  std::vector<Value*> stack;

  // Stores `value` in the current container and returns where it went.
  auto store = [&](PickleIterator& it, Value&& value) -> Value* {
    if (current->is_dict())
      return current->SetKey(ReadKeyName(it), std::move(value));
    // The returned pointer holds until this list grows. That cannot happen while the new element
    // is the open container, because items then go into it and not into the list.
    current->Append(std::move(value));
    return &current->GetList().back();
  };

  PickleIterator it(pickle_);
  const char* type = nullptr;
  while (it.ReadBytes(&type, 1)) {
    switch (*type) {
      case kTypeStartDict:
      case kTypeStartArray: {
        Value* container =
            store(it, Value(*type == kTypeStartDict ? Value::Type::DICTIONARY
                                                    : Value::Type::LIST));
        // The parent is saved before descending, so the matching close can return to it.
        stack.push_back(current);
        current = container;
        break;
      }
      case kTypeEndDict:
      case kTypeEndArray:
        // An unbalanced close stays at the root.
        if (!stack.empty()) {
          current = stack.back();
          stack.pop_back();
        }
        break;
      case kTypeBool: {
        bool value;
        CHECK(it.ReadBool(&value));
        store(it, Value(value));
        break;
      }
      case kTypeInt: {
        int value;
        CHECK(it.ReadInt(&value));
        store(it, Value(value));
        break;
      }
      case kTypeDouble: {
        TraceValue trace_value;
        CHECK(it.ReadDouble(&trace_value.as_double));
        const double value = trace_value.as_double;
        // JSON has no number for these, so they become strings before the tree can reach
        // JSONWriter.
        if (isnan(value))
          store(it, Value("NaN"));
        else if (isinf(value))
          store(it, Value(value < 0 ? "-Infinity" : "Infinity"));
        else
          store(it, Value(value));
        break;
      }
      case kTypeString: {
        std::string value;
        CHECK(it.ReadString(&value));
        store(it, Value(std::move(value)));
        break;
      }
      default:
        break;
    }
  }
  // Containers join the tree when they are opened, so one that was never closed is still in the
  // result.
  return root;
}

}  // namespace

// False reports that nothing was written as proto. PickleWriter inherits this answer.
bool TracedValue::Writer::AppendToProto(ProtoAppender* appender) {
  return false;
}

TracedValue::TracedValue(size_t capacity, bool force_json) {
  // Acquire pairs with the release in SetWriterFactoryCallbacks, so whatever was set up before
  // installing the factory is visible here.
  WriterFactoryCallback factory =
      g_writer_factory_callback.load(std::memory_order_acquire);
  if (!force_json && factory)
    writer_ = factory(capacity);
  // Also covers a factory that returns null, so the forwarding methods can use writer_ unchecked.
  if (!writer_)
    writer_ = std::make_unique<PickleWriter>(capacity);
}

TracedValue::~TracedValue() = default;

void TracedValue::SetWriterFactoryCallbacks(WriterFactoryCallback callback) {
  // Values already constructed keep the writer they have.
  g_writer_factory_callback.exchange(callback, std::memory_order_acq_rel);
}

void TracedValue::SetInteger(const char* name, int value) {
  writer_->SetInteger(name, value);
}
void TracedValue::SetIntegerWithCopiedName(StringPiece name, int value) {
  writer_->SetIntegerWithCopiedName(name, value);
}
void TracedValue::SetDouble(const char* name, double value) {
  writer_->SetDouble(name, value);
}
void TracedValue::SetDoubleWithCopiedName(StringPiece name, double value) {
  writer_->SetDoubleWithCopiedName(name, value);
}
void TracedValue::SetBoolean(const char* name, bool value) {
  writer_->SetBoolean(name, value);
}
void TracedValue::SetBooleanWithCopiedName(StringPiece name, bool value) {
  writer_->SetBooleanWithCopiedName(name, value);
}
void TracedValue::SetString(const char* name, StringPiece value) {
  writer_->SetString(name, value);
}
void TracedValue::SetStringWithCopiedName(StringPiece name, StringPiece value) {
  writer_->SetStringWithCopiedName(name, value);
}
// Only a raw pointer is passed; the argument keeps ownership of its writer.
void TracedValue::SetValue(const char* name, TracedValue* value) {
  writer_->SetValue(name, value->writer_.get());
}
void TracedValue::SetValueWithCopiedName(StringPiece name, TracedValue* value) {
  writer_->SetValueWithCopiedName(name, value->writer_.get());
}
void TracedValue::BeginDictionary(const char* name) {
  writer_->BeginDictionary(name);
}
void TracedValue::BeginDictionaryWithCopiedName(StringPiece name) {
  writer_->BeginDictionaryWithCopiedName(name);
}
void TracedValue::BeginArray(const char* name) {
  writer_->BeginArray(name);
}
void TracedValue::BeginArrayWithCopiedName(StringPiece name) {
  writer_->BeginArrayWithCopiedName(name);
}
void TracedValue::EndDictionary() {
  writer_->EndDictionary();
}
void TracedValue::EndArray() {
  writer_->EndArray();
}
void TracedValue::AppendInteger(int value) {
  writer_->AppendInteger(value);
}
void TracedValue::AppendDouble(double value) {
  writer_->AppendDouble(value);
}
void TracedValue::AppendBoolean(bool value) {
  writer_->AppendBoolean(value);
}
void TracedValue::AppendString(StringPiece value) {
  writer_->AppendString(value);
}
void TracedValue::BeginArray() {
  writer_->BeginArray();
}
void TracedValue::BeginDictionary() {
  writer_->BeginDictionary();
}

void TracedValue::AppendAsTraceFormat(std::string* out) const {
  writer_->AppendAsTraceFormat(out);
}

bool TracedValue::AppendToProto(ProtoAppender* appender) {
  return writer_->AppendToProto(appender);
}

void TracedValue::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  writer_->EstimateTraceMemoryOverhead(overhead);
}

std::unique_ptr<Value> TracedValue::ToBaseValue() const {
  // The cast below is valid only for the built-in writer, so a value from a factory writer stops
  // here.
  CHECK(writer_->IsPickleWriter());
  return static_cast<const PickleWriter*>(writer_.get())->ToBaseValue();
}

std::string TracedValue::ToFormattedJSON() const {
  // The options print a whole double without a decimal part, so 3.0 appears as 3. Nesting is
  // limited to 200 levels.
  std::string json;
  // Text for people reading a trace: a tree nested deeper than the limit
  // prints as far as the writer got.
  (void)JSONWriter::WriteWithOptions(
      *ToBaseValue(),
      JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION |
          JSONWriter::OPTIONS_PRETTY_PRINT,
      &json, 200);
  return json;
}

}  // namespace trace_event
}  // namespace base
