#include "base/values.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>

#include "base/check.h"
#include "base/json/json_common.h"
#include "base/json/json_writer.h"
#include "base/trace_event/memory_usage_estimator.h"

namespace base {

namespace {

const char* const kTypeNames[] = {"null",   "boolean", "integer",    "double",
                                  "string", "binary",  "dictionary", "list"};
static_assert(std::size(kTypeNames) ==
                  static_cast<size_t>(Value::Type::LIST) + 1,
              "kTypeNames must have an entry for every type");

// The finite rule: a DOUBLE never holds NaN or an infinity.
double MakeFinite(double value) {
  return std::isfinite(value) ? value : 0.0;
}

std::unique_ptr<Value> CloneToHeap(const Value& value) {
  return std::make_unique<Value>(value.Clone());
}

}  // namespace

// static
std::unique_ptr<Value> Value::CreateWithCopiedBuffer(const char* buffer,
                                                     size_t size) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return std::make_unique<Value>(BlobStorage(bytes, bytes + size));
}

// static
Value Value::FromUniquePtrValue(std::unique_ptr<Value> val) {
  return std::move(*val);
}

// static
std::unique_ptr<Value> Value::ToUniquePtrValue(Value val) {
  return std::make_unique<Value>(std::move(val));
}

// static
const DictionaryValue& Value::AsDictionaryValue(const Value& val) {
  CHECK(val.is_dict());
  return static_cast<const DictionaryValue&>(val);
}

// static
const ListValue& Value::AsListValue(const Value& val) {
  CHECK(val.is_list());
  return static_cast<const ListValue&>(val);
}

Value::Value(Value&& that) noexcept {
  InternalMoveConstructFrom(std::move(that));
}

Value::Value() noexcept : type_(Type::NONE) {}

Value::Value(Type type) : type_(type) {
  switch (type_) {
    case Type::NONE:
      return;
    case Type::BOOLEAN:
      bool_value_ = false;
      return;
    case Type::INTEGER:
      int_value_ = 0;
      return;
    case Type::DOUBLE:
      double_value_ = 0.0;
      return;
    case Type::STRING:
      new (&string_value_) std::string();
      return;
    case Type::BINARY:
      new (&binary_value_) BlobStorage();
      return;
    case Type::DICTIONARY:
      new (&dict_) DictStorage();
      return;
    case Type::LIST:
      new (&list_) ListStorage();
      return;
    case Type::DESTROYED:
      break;
  }
  // Leave no half-made value behind for the destructor to trip over.
  type_ = Type::NONE;
  CHECK(false);
}

Value::Value(bool in_bool) : type_(Type::BOOLEAN), bool_value_(in_bool) {}

Value::Value(int in_int) : type_(Type::INTEGER), int_value_(in_int) {}

Value::Value(double in_double)
    : type_(Type::DOUBLE), double_value_(MakeFinite(in_double)) {}

Value::Value(const char* in_string) : Value(StringPiece(in_string)) {}

Value::Value(StringPiece in_string)
    : type_(Type::STRING), string_value_(in_string.data(), in_string.size()) {}

Value::Value(std::string&& in_string) noexcept
    : type_(Type::STRING), string_value_(std::move(in_string)) {}

Value::Value(const char16* in_string16) : Value(StringPiece16(in_string16)) {}

Value::Value(StringPiece16 in_string16)
    : Value(values_interim::UTF16ToUTF8(in_string16)) {}

Value::Value(const std::vector<char>& in_blob)
    : type_(Type::BINARY), binary_value_(in_blob.begin(), in_blob.end()) {}

Value::Value(base::span<const uint8_t> in_blob)
    : type_(Type::BINARY), binary_value_(in_blob.begin(), in_blob.end()) {}

Value::Value(BlobStorage&& in_blob) noexcept
    : type_(Type::BINARY), binary_value_(std::move(in_blob)) {}

Value::Value(const DictStorage& in_dict) : type_(Type::DICTIONARY), dict_() {
  dict_.reserve(in_dict.size());
  // The source is sorted, so every entry goes at the end and the hint is
  // always right: no search, no shifting.
  for (const auto& it : in_dict)
    dict_.try_emplace(dict_.end(), it.first, CloneToHeap(*it.second));
}

Value::Value(DictStorage&& in_dict) noexcept
    : type_(Type::DICTIONARY), dict_(std::move(in_dict)) {}

Value::Value(base::span<const Value> in_list) : type_(Type::LIST), list_() {
  list_.reserve(in_list.size());
  for (const auto& val : in_list)
    list_.emplace_back(val.Clone());
}

Value::Value(ListStorage&& in_list) noexcept
    : type_(Type::LIST), list_(std::move(in_list)) {}

Value& Value::operator=(Value&& that) noexcept {
  // Take the source first: it may live inside this value's subtree (a
  // child assigned to its parent, or the value itself), which the cleanup
  // below would destroy.
  Value taken(std::move(that));
  InternalCleanup();
  InternalMoveConstructFrom(std::move(taken));
  return *this;
}

Value::~Value() {
  InternalCleanup();
  // The object's life ends here, so the compiler may drop a plain store;
  // the marker is what turns a later use into a fatal check.
  static_cast<volatile Type&>(type_) = Type::DESTROYED;
}

// static
const char* Value::GetTypeName(Value::Type type) {
  CHECK_LT(static_cast<size_t>(type), std::size(kTypeNames));
  return kTypeNames[static_cast<size_t>(type)];
}

bool Value::GetBool() const {
  CHECK(is_bool());
  return bool_value_;
}

int Value::GetInt() const {
  CHECK(is_int());
  return int_value_;
}

double Value::GetDouble() const {
  if (is_double())
    return double_value_;
  if (is_int())
    return int_value_;
  CHECK(false);
  return 0.0;
}

const std::string& Value::GetString() const {
  CHECK(is_string());
  return string_value_;
}

std::string& Value::GetString() {
  CHECK(is_string());
  return string_value_;
}

const Value::BlobStorage& Value::GetBlob() const {
  CHECK(is_blob());
  return binary_value_;
}

Value::ListView Value::GetList() {
  CHECK(is_list());
  return ListView(list_.data(), list_.size());
}

Value::ConstListView Value::GetList() const {
  CHECK(is_list());
  return ConstListView(list_.data(), list_.size());
}

Value::ListStorage Value::TakeList() {
  CHECK(is_list());
  ListStorage taken = std::move(list_);
  list_.clear();
  return taken;
}

bool Value::GetAsBoolean(bool* out) const {
  if (out && is_bool())
    *out = bool_value_;
  return is_bool();
}

bool Value::GetAsInteger(int* out) const {
  if (out && is_int())
    *out = int_value_;
  return is_int();
}

bool Value::GetAsDouble(double* out) const {
  if (out && is_double()) {
    *out = double_value_;
    return true;
  }
  if (out && is_int()) {
    *out = int_value_;
    return true;
  }
  return is_double() || is_int();
}

bool Value::GetAsString(std::string* out) const {
  if (out && is_string())
    *out = string_value_;
  return is_string();
}

bool Value::GetAsString(string16* out) const {
  if (out && is_string())
    *out = values_interim::UTF8ToUTF16(string_value_);
  return is_string();
}

bool Value::GetAsString(StringPiece* out) const {
  if (out && is_string())
    *out = string_value_;
  return is_string();
}

bool Value::GetAsString(const Value** out) const {
  if (out && is_string())
    *out = this;
  return is_string();
}

bool Value::GetAsList(ListValue** out) {
  if (out && is_list())
    *out = static_cast<ListValue*>(this);
  return is_list();
}

bool Value::GetAsList(const ListValue** out) const {
  if (out && is_list())
    *out = static_cast<const ListValue*>(this);
  return is_list();
}

bool Value::GetAsDictionary(DictionaryValue** out) {
  if (out && is_dict())
    *out = static_cast<DictionaryValue*>(this);
  return is_dict();
}

bool Value::GetAsDictionary(const DictionaryValue** out) const {
  if (out && is_dict())
    *out = static_cast<const DictionaryValue*>(this);
  return is_dict();
}

detail::dict_iterator_proxy Value::DictItems() {
  CHECK(is_dict());
  return detail::dict_iterator_proxy(&dict_);
}

detail::const_dict_iterator_proxy Value::DictItems() const {
  CHECK(is_dict());
  return detail::const_dict_iterator_proxy(&dict_);
}

size_t Value::DictSize() const {
  CHECK(is_dict());
  return dict_.size();
}

bool Value::DictEmpty() const {
  CHECK(is_dict());
  return dict_.empty();
}

Value Value::Clone() const {
  switch (type_) {
    case Type::NONE:
      return Value();
    case Type::BOOLEAN:
      return Value(bool_value_);
    case Type::INTEGER:
      return Value(int_value_);
    case Type::DOUBLE:
      return Value(double_value_);
    case Type::STRING:
      return Value(StringPiece(string_value_));
    case Type::BINARY:
      return Value(base::span<const uint8_t>(binary_value_));
    case Type::DICTIONARY:
      return Value(dict_);
    case Type::LIST:
      return Value(base::span<const Value>(list_));
    case Type::DESTROYED:
      break;
  }
  CHECK(false);
  return Value();
}

Value* Value::DeepCopy() const {
  return new Value(Clone());
}

std::unique_ptr<Value> Value::CreateDeepCopy() const {
  return std::make_unique<Value>(Clone());
}

bool operator==(const Value& lhs, const Value& rhs) {
  if (lhs.type_ != rhs.type_)
    return false;

  switch (lhs.type_) {
    case Value::Type::NONE:
      return true;
    case Value::Type::BOOLEAN:
      return lhs.bool_value_ == rhs.bool_value_;
    case Value::Type::INTEGER:
      return lhs.int_value_ == rhs.int_value_;
    case Value::Type::DOUBLE:
      return lhs.double_value_ == rhs.double_value_;
    case Value::Type::STRING:
      return lhs.string_value_ == rhs.string_value_;
    case Value::Type::BINARY:
      return lhs.binary_value_ == rhs.binary_value_;
    case Value::Type::DICTIONARY:
      return std::equal(lhs.dict_.begin(), lhs.dict_.end(), rhs.dict_.begin(),
                        rhs.dict_.end(), [](const auto& u, const auto& v) {
                          return u.first == v.first && *u.second == *v.second;
                        });
    case Value::Type::LIST:
      return lhs.list_ == rhs.list_;
    case Value::Type::DESTROYED:
      break;
  }
  CHECK(false);
  return false;
}

bool operator!=(const Value& lhs, const Value& rhs) {
  return !(lhs == rhs);
}

bool operator<(const Value& lhs, const Value& rhs) {
  if (lhs.type_ != rhs.type_)
    return lhs.type_ < rhs.type_;

  switch (lhs.type_) {
    case Value::Type::NONE:
      return false;
    case Value::Type::BOOLEAN:
      return lhs.bool_value_ < rhs.bool_value_;
    case Value::Type::INTEGER:
      return lhs.int_value_ < rhs.int_value_;
    case Value::Type::DOUBLE:
      return lhs.double_value_ < rhs.double_value_;
    case Value::Type::STRING:
      return lhs.string_value_ < rhs.string_value_;
    case Value::Type::BINARY:
      return lhs.binary_value_ < rhs.binary_value_;
    case Value::Type::DICTIONARY:
      return std::lexicographical_compare(lhs.dict_.begin(), lhs.dict_.end(),
                                          rhs.dict_.begin(), rhs.dict_.end(),
                                          [](const auto& u, const auto& v) {
                                            if (u.first != v.first)
                                              return u.first < v.first;
                                            return *u.second < *v.second;
                                          });
    case Value::Type::LIST:
      return lhs.list_ < rhs.list_;
    case Value::Type::DESTROYED:
      break;
  }
  CHECK(false);
  return false;
}

bool operator>(const Value& lhs, const Value& rhs) {
  return rhs < lhs;
}

bool operator<=(const Value& lhs, const Value& rhs) {
  return !(rhs < lhs);
}

bool operator>=(const Value& lhs, const Value& rhs) {
  return !(lhs < rhs);
}

bool Value::Equals(const Value* other) const {
  return *this == *other;
}

size_t Value::EstimateMemoryUsage() const {
  switch (type_) {
    case Type::STRING:
      return trace_event::EstimateMemoryUsage(string_value_);
    case Type::BINARY:
      return binary_value_.capacity();
    case Type::DICTIONARY: {
      size_t usage = dict_.capacity() * sizeof(DictStorage::value_type);
      for (const auto& entry : dict_) {
        usage += trace_event::EstimateMemoryUsage(entry.first);
        if (entry.second)
          usage += sizeof(Value) + entry.second->EstimateMemoryUsage();
      }
      return usage;
    }
    case Type::LIST: {
      size_t usage = list_.capacity() * sizeof(Value);
      for (const Value& element : list_)
        usage += element.EstimateMemoryUsage();
      return usage;
    }
    default:
      return 0;
  }
}

Value* Value::SetKeyInternal(StringPiece key, std::unique_ptr<Value>&& value) {
  CHECK(is_dict());
  auto it = dict_.lower_bound(key);
  if (it != dict_.end() && it->first == key) {
    // The key stays; only the value is replaced.
    it->second = std::move(value);
    return it->second.get();
  }
  return dict_.try_emplace(it, key, std::move(value)).first->second.get();
}

void Value::InternalMoveConstructFrom(Value&& that) {
  type_ = that.type_;
  switch (type_) {
    case Type::NONE:
      return;
    case Type::BOOLEAN:
      bool_value_ = that.bool_value_;
      return;
    case Type::INTEGER:
      int_value_ = that.int_value_;
      return;
    case Type::DOUBLE:
      double_value_ = that.double_value_;
      return;
    // The containers are cleared as well as moved from: a moved-from value
    // is empty by contract, not by the library's choice.
    case Type::STRING:
      new (&string_value_) std::string(std::move(that.string_value_));
      that.string_value_.clear();
      return;
    case Type::BINARY:
      new (&binary_value_) BlobStorage(std::move(that.binary_value_));
      that.binary_value_.clear();
      return;
    case Type::DICTIONARY:
      new (&dict_) DictStorage(std::move(that.dict_));
      that.dict_.clear();
      return;
    case Type::LIST:
      new (&list_) ListStorage(std::move(that.list_));
      that.list_.clear();
      return;
    case Type::DESTROYED:
      break;
  }
  // This value has no payload to release: make it a NONE before failing.
  type_ = Type::NONE;
  CHECK(false);
}

void Value::InternalCleanup() {
  switch (type_) {
    case Type::NONE:
    case Type::BOOLEAN:
    case Type::INTEGER:
    case Type::DOUBLE:
      return;
    case Type::STRING:
      string_value_.~basic_string();
      return;
    case Type::BINARY:
      binary_value_.~BlobStorage();
      return;
    case Type::DICTIONARY:
      // Last to first, each value before its key.
      while (!dict_.empty())
        dict_.erase(std::prev(dict_.end()));
      dict_.~DictStorage();
      return;
    case Type::LIST:
      while (!list_.empty())
        list_.pop_back();
      list_.~ListStorage();
      return;
    case Type::DESTROYED:
      break;
  }
  CHECK(false);
}

///////////////////// DictionaryValue ////////////////////

// static
std::unique_ptr<DictionaryValue> DictionaryValue::From(
    std::unique_ptr<Value> value) {
  if (value && value->is_dict())
    return std::unique_ptr<DictionaryValue>(
        static_cast<DictionaryValue*>(value.release()));
  return nullptr;
}

DictionaryValue::DictionaryValue() : Value(Type::DICTIONARY) {}

DictionaryValue::DictionaryValue(const DictStorage& in_dict) : Value(in_dict) {}

DictionaryValue::DictionaryValue(DictStorage&& in_dict) noexcept
    : Value(std::move(in_dict)) {}

Value* DictionaryValue::Set(StringPiece path, std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  Value* current = this;
  for (size_t delimiter = path.find('.'); delimiter != StringPiece::npos;
       delimiter = path.find('.')) {
    StringPiece key = path.substr(0, delimiter);
    auto& storage = static_cast<DictionaryValue*>(current)->dict();
    auto it = storage.lower_bound(key);
    if (it != storage.end() && it->first == key) {
      if (!it->second->is_dict())
        it->second = std::make_unique<Value>(Type::DICTIONARY);
    } else {
      it = storage
               .try_emplace(it, key, std::make_unique<Value>(Type::DICTIONARY))
               .first;
    }
    current = it->second.get();
    path = path.substr(delimiter + 1);
  }
  return static_cast<DictionaryValue*>(current)->SetKeyInternal(
      path, std::move(in_value));
}

void DictionaryValue::SetBoolean(StringPiece path, bool in_value) {
  Set(path, std::make_unique<Value>(in_value));
}

void DictionaryValue::SetInteger(StringPiece path, int in_value) {
  Set(path, std::make_unique<Value>(in_value));
}

void DictionaryValue::SetDouble(StringPiece path, double in_value) {
  Set(path, std::make_unique<Value>(in_value));
}

void DictionaryValue::SetString(StringPiece path, StringPiece in_value) {
  Set(path, std::make_unique<Value>(in_value));
}

void DictionaryValue::SetString(StringPiece path, const string16& in_value) {
  Set(path, std::make_unique<Value>(StringPiece16(in_value)));
}

DictionaryValue* DictionaryValue::SetDictionary(
    StringPiece path,
    std::unique_ptr<DictionaryValue> in_value) {
  return static_cast<DictionaryValue*>(Set(path, std::move(in_value)));
}

ListValue* DictionaryValue::SetList(StringPiece path,
                                    std::unique_ptr<ListValue> in_value) {
  return static_cast<ListValue*>(Set(path, std::move(in_value)));
}

Value* DictionaryValue::SetWithoutPathExpansion(
    StringPiece key,
    std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  return SetKeyInternal(key, std::move(in_value));
}

DictionaryValue* DictionaryValue::DeepCopy() const {
  return new DictionaryValue(dict());
}

std::unique_ptr<DictionaryValue> DictionaryValue::CreateDeepCopy() const {
  return std::make_unique<DictionaryValue>(dict());
}

///////////////////// ListValue ////////////////////

// static
std::unique_ptr<ListValue> ListValue::From(std::unique_ptr<Value> value) {
  if (value && value->is_list())
    return std::unique_ptr<ListValue>(static_cast<ListValue*>(value.release()));
  return nullptr;
}

ListValue::ListValue() : Value(Type::LIST) {}

ListValue::ListValue(base::span<const Value> in_list) : Value(in_list) {}

ListValue::ListValue(ListStorage&& in_list) noexcept
    : Value(std::move(in_list)) {}

void ListValue::Append(std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  list().push_back(std::move(*in_value));
}

void ListValue::AppendBoolean(bool in_value) {
  list().emplace_back(in_value);
}

void ListValue::AppendInteger(int in_value) {
  list().emplace_back(in_value);
}

void ListValue::AppendDouble(double in_value) {
  list().emplace_back(in_value);
}

void ListValue::AppendString(StringPiece in_value) {
  list().emplace_back(in_value);
}

void ListValue::AppendString(const string16& in_value) {
  list().emplace_back(StringPiece16(in_value));
}

void ListValue::AppendStrings(const std::vector<std::string>& in_values) {
  list().reserve(list().size() + in_values.size());
  for (const auto& in_value : in_values)
    list().emplace_back(StringPiece(in_value));
}

void ListValue::AppendStrings(const std::vector<string16>& in_values) {
  list().reserve(list().size() + in_values.size());
  for (const auto& in_value : in_values)
    list().emplace_back(StringPiece16(in_value));
}

bool ListValue::AppendIfNotPresent(std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  for (const auto& entry : list()) {
    if (entry == *in_value)
      return false;
  }
  list().push_back(std::move(*in_value));
  return true;
}

ListValue* ListValue::DeepCopy() const {
  return new ListValue(list());
}

std::unique_ptr<ListValue> ListValue::CreateDeepCopy() const {
  return std::make_unique<ListValue>(list());
}

ValueSerializer::~ValueSerializer() = default;

ValueDeserializer::~ValueDeserializer() = default;

std::ostream& operator<<(std::ostream& out, const Value& value) {
  std::string json;
  JSONWriter::WriteWithOptions(value, JSONWriter::OPTIONS_PRETTY_PRINT, &json,
                               internal::kAbsoluteMaxDepth);
  return out << json;
}

std::ostream& operator<<(std::ostream& out, const Value::Type& type) {
  if (static_cast<int>(type) > static_cast<int>(Value::Type::LIST))
    return out << "Invalid Type (index = " << static_cast<int>(type) << ")";
  return out << Value::GetTypeName(type);
}

}  // namespace base
