/*
 * Implements a tagged union for JSON-like data: the type tag says which union member is alive, and
 * code has to look at the tag before touching the payload. Construction, move assignment and
 * cleanup keep the two in step. Dictionaries are sorted and own each value through a pointer,
 * while lists hold their values inline; deep copies come from Clone, which recurses. Lookups by
 * key or path return borrowed pointers into the tree, and the typed variants go through a few
 * shared lookups. DictionaryValue and ListValue offer another interface over the same storage.
 */
#include "base/values.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <ostream>

#include "base/check.h"
#include "base/json/json_common.h"
#include "base/json/json_writer.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/trace_event/memory_usage_estimator.h"

namespace base {

namespace {

// Indexed by the numeric value of Value::Type, so the order has to follow the enum. The assertion
// below catches only a wrong count; two swapped names would pass it.
const char* const kTypeNames[] = {"null",   "boolean", "integer",    "double",
                                  "string", "binary",  "dictionary", "list"};
static_assert(std::size(kTypeNames) ==
                  static_cast<size_t>(Value::Type::LIST) + 1,
              "kTypeNames must have an entry for every type");

// A dictionary owns its values on the heap, so a copied entry needs a block of its own as well as
// a deep clone.
std::unique_ptr<Value> CloneToHeap(const Value& value) {
  return std::make_unique<Value>(value.Clone());
}

// The components of a dotted path. Each runs to the next dot or to the end;
// a dot that is the path's last byte starts no further component, so "a."
// is the one component "a" while ".a" and "a..b" hold an empty one. The
// empty path is one empty component.
class PathComponents {
 public:
  explicit PathComponents(StringPiece path) : path_(path) {}

  bool HasNext() const { return !done_; }

  // On "a.b" the dot at 1 gives "a" and position_ becomes 2, below the size 3, so more follows;
  // then no dot is found and "b" ends the walk. On "a." position_ 2 equals the size and the walk
  // ends after "a". The component is a view into the path, not a copy.
  bool Next(StringPiece* component) {
    if (done_)
      return false;
    const size_t dot = path_.find('.', position_);
    if (dot == StringPiece::npos) {
      *component = path_.substr(position_);
      done_ = true;
    } else {
      *component = path_.substr(position_, dot - position_);
      position_ = dot + 1;
      done_ = position_ >= path_.size();
    }
    return true;
  }

 private:
  const StringPiece path_;
  size_t position_ = 0;
  bool done_ = false;
};

// The copy of `value` without empty dictionaries and lists, or nothing when
// the copy itself would be one.
std::optional<Value> CopyWithoutEmptyChildren(const Value& value) {
  // Works from the leaves up, so a container that only held empty ones disappears with them:
  // {"a":{"b":[]},"c":1} becomes {"c":1}.
  switch (value.type()) {
    case Value::Type::DICTIONARY: {
      Value::DictStorage copy;
      // Members arrive in key order, so the end is the right place for each one that is kept.
      for (auto item : value.DictItems()) {
        std::optional<Value> child = CopyWithoutEmptyChildren(item.second);
        if (child) {
          copy.try_emplace(copy.end(), item.first,
                           std::make_unique<Value>(std::move(*child)));
        }
      }
      if (copy.empty())
        return std::nullopt;
      return Value(std::move(copy));
    }
    case Value::Type::LIST: {
      Value::ListStorage copy;
      // Dropped elements leave no gap, so later ones move to lower indexes: [[],1] becomes [1].
      for (const Value& element : value.GetList()) {
        std::optional<Value> child = CopyWithoutEmptyChildren(element);
        if (child)
          copy.push_back(std::move(*child));
      }
      if (copy.empty())
        return std::nullopt;
      return Value(std::move(copy));
    }
    // Scalars, strings and blobs are kept whatever they hold; an empty string is not an empty
    // child.
    default:
      return value.Clone();
  }
}

}  // namespace

// static
std::unique_ptr<Value> Value::CreateWithCopiedBuffer(const char* buffer,
                                                     size_t size) {
  // The bytes are copied, so the caller keeps its buffer and may free it afterwards.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
  return std::make_unique<Value>(BlobStorage(bytes, bytes + size));
}

// static
Value Value::FromUniquePtrValue(std::unique_ptr<Value> val) {
  // Takes the content out of the heap value, whose emptied shell is freed with the parameter. The
  // pointer must hold a value.
  return std::move(*val);
}

// static
std::unique_ptr<Value> Value::ToUniquePtrValue(Value val) {
  return std::make_unique<Value>(std::move(val));
}

// static
const DictionaryValue& Value::AsDictionaryValue(const Value& val) {
  // The tag is tested here because a static_cast tests nothing by itself.
  CHECK(val.is_dict());
  return static_cast<const DictionaryValue&>(val);
}

// static
const ListValue& Value::AsListValue(const Value& val) {
  CHECK(val.is_list());
  return static_cast<const ListValue&>(val);
}

// Gives the type its default payload: false, zero or an empty container. A union constructs none
// of its members by itself, so those with constructors are built in place with new.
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

Value::Value(const char* in_string) : Value(StringPiece(in_string)) {}

// Built from pointer and length, so zero bytes inside the text are kept.
Value::Value(StringPiece in_string)
    : type_(Type::STRING), string_value_(in_string.data(), in_string.size()) {}

Value::Value(std::string&& in_string) noexcept
    : type_(Type::STRING), string_value_(std::move(in_string)) {}

Value::Value(const char16* in_string16) : Value(StringPiece16(in_string16)) {}

// Text is stored as UTF-8 whichever form it arrives in, so this costs a conversion.
Value::Value(StringPiece16 in_string16) : Value(UTF16ToUTF8(in_string16)) {}

Value::Value(const std::vector<char>& in_blob)
    : type_(Type::BINARY), binary_value_(in_blob.begin(), in_blob.end()) {}

Value::Value(base::span<const uint8_t> in_blob)
    : type_(Type::BINARY), binary_value_(in_blob.begin(), in_blob.end()) {}

Value::Value(BlobStorage&& in_blob) noexcept
    : type_(Type::BINARY), binary_value_(std::move(in_blob)) {}

// A deep copy: each value is cloned into a new block, so the two dictionaries share nothing
// afterwards.
Value::Value(const DictStorage& in_dict) : type_(Type::DICTIONARY), dict_() {
  dict_.reserve(in_dict.size());
  // The source is sorted, so every entry goes at the end and the hint is
  // always right: no search, no shifting.
  for (const auto& it : in_dict)
    dict_.try_emplace(dict_.end(), it.first, CloneToHeap(*it.second));
}

// Takes over the storage with its values where they are; nothing is cloned and pointers to the
// values stay good.
Value::Value(DictStorage&& in_dict) noexcept
    : type_(Type::DICTIONARY), dict_(std::move(in_dict)) {}

// Space for all elements is reserved first, so the list does not reallocate while the clones are
// added.
Value::Value(base::span<const Value> in_list) : type_(Type::LIST), list_() {
  list_.reserve(in_list.size());
  for (const auto& val : in_list)
    list_.emplace_back(val.Clone());
}

Value::Value(ListStorage&& in_list) noexcept
    : type_(Type::LIST), list_(std::move(in_list)) {}

// InternalCleanup ends the old payload but leaves the tag stale, so InternalMoveConstructFrom has
// to follow at once. Self-assignment keeps the value on both routes: a container goes out into the
// temporary and comes back, and the other types skip the work.
Value& Value::operator=(Value&& that) noexcept {
  if (is_dict() || is_list()) {
    // Take the source first: it may live inside this value's subtree (a
    // child assigned to its parent), which the cleanup below destroys.
    Value taken(std::move(that));
    InternalCleanup();
    InternalMoveConstructFrom(std::move(taken));
  } else if (this != &that) {
    // These types hold no child values, so the source cannot lie inside this value and may be
    // moved from after the cleanup.
    InternalCleanup();
    InternalMoveConstructFrom(std::move(that));
  }
  return *this;
}

// static
const char* Value::GetTypeName(Value::Type type) {
  // A tag past LIST has no name, so it is fatal here instead of reading beyond the table.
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

// An integer is widened, so 3 reads as 3.0; any type other than these two is fatal.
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

// The view points at the list's own elements. Adding or removing elements can move them, so fetch
// a new view afterwards.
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
  // Leaves an empty list that is still usable as a list, without relying on what a moved-from
  // vector holds.
  list_.clear();
  return taken;
}

// The result says whether the type matches, even when out is null. Out is written only on a match,
// so a default the caller put there survives a failure. The other GetAs methods keep the same
// rule.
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

// Accepts an integer too, widened. With a null out neither branch is taken and the last line gives
// the same answer.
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

// Converts from the stored UTF-8 on each call.
bool Value::GetAsString(string16* out) const {
  if (out && is_string())
    *out = UTF8ToUTF16(string_value_);
  return is_string();
}

// The piece points into this value's string, so it is good only while that string lives unchanged.
bool Value::GetAsString(StringPiece* out) const {
  if (out && is_string())
    *out = string_value_;
  return is_string();
}

bool Value::GetAsString(const Value** out) const {
  // Hands out this value itself; it stays owned by whoever owns it now.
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

// The range refers to this dictionary's storage, so it has to be dropped before the dictionary
// dies.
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

// Recurses through the dictionary and list constructors, which clone each child, so the result
// shares no storage with this value. The recursion is as deep as the tree.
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
      // Wrapping the string in a StringPiece, and the blob and list below in spans, selects the
      // constructors that copy.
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

// The caller owns the result and has to delete it; CreateDeepCopy gives the same copy already in a
// unique_ptr.
Value* Value::DeepCopy() const {
  return new Value(Clone());
}

std::unique_ptr<Value> Value::CreateDeepCopy() const {
  return std::make_unique<Value>(Clone());
}

// The types have to match first, so integer 1 and double 1.0 differ although GetDouble reads both
// as 1.0. A tree that holds a NaN does not equal even itself.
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
      // Both sides are sorted by key, so one walk side by side is enough and the order of
      // insertion has no effect. Passing both ends makes different sizes unequal. The values are
      // compared through their pointers, since the pointers themselves would only tell whether
      // they are the same object.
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

// The type decides first, in enum order, so integer 5 sorts below double 1.0. Payloads are
// compared only between values of one type.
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
      // The first differing entry decides, its key before its value: {"a":9} sorts below {"b":1}.
      // If one dictionary runs out first, the shorter is the smaller.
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

// The pointer is followed without a test, so it must not be null.
bool Value::Equals(const Value* other) const {
  return *this == *other;
}

// Counts the memory held behind this value and not the Value object itself, which its holder has
// to add. Scalars hold nothing and give 0.
size_t Value::EstimateMemoryUsage() const {
  switch (type_) {
    case Type::STRING:
      return trace_event::EstimateMemoryUsage(string_value_);
    case Type::BINARY:
      return binary_value_.capacity();
    case Type::DICTIONARY: {
      // Capacity and not size, because spare slots are allocated as well.
      size_t usage = dict_.capacity() * sizeof(DictStorage::value_type);
      for (const auto& entry : dict_) {
        usage += trace_event::EstimateMemoryUsage(entry.first);
        // Each member's Value is a separate block, so its size is added here. In a list the
        // elements are inline and the capacity already covers them.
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

// One search serves both outcomes: lower_bound finds either the entry or the place where it
// belongs, which is then the insertion hint. The result points to the heap value and not to the
// entry, so it stays good when later insertions shift entries, until this key is replaced or
// removed.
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

Value* Value::SetKeyInternal(std::string&& key,
                             std::unique_ptr<Value>&& value) {
  CHECK(is_dict());
  auto it = dict_.lower_bound(key);
  // The caller's key is moved from only when a new entry is made; a key already present keeps its
  // own string.
  if (it != dict_.end() && it->first == key) {
    it->second = std::move(value);
    return it->second.get();
  }
  return dict_.try_emplace(it, std::move(key), std::move(value))
      .first->second.get();
}

// The const overload does the search. Casting const away is allowed because this call came through
// a non-const object; the other mutable lookups use the same step.
Value* Value::FindKey(StringPiece key) {
  return const_cast<Value*>(std::as_const(*this).FindKey(key));
}

const Value* Value::FindKey(StringPiece key) const {
  CHECK(is_dict());
  auto found = dict_.find(key);
  // Null means that the key is absent. A key holding a value of type NONE gives a pointer to that
  // value instead.
  return found == dict_.end() ? nullptr : found->second.get();
}

Value* Value::FindKeyOfType(StringPiece key, Type type) {
  return const_cast<Value*>(std::as_const(*this).FindKeyOfType(key, type));
}

// A missing key and a value of another type both give null; FindKey can tell them apart.
const Value* Value::FindKeyOfType(StringPiece key, Type type) const {
  const Value* result = FindKey(key);
  return result && result->type() == type ? result : nullptr;
}

std::optional<bool> Value::FindBoolKey(StringPiece key) const {
  const Value* result = FindKeyOfType(key, Type::BOOLEAN);
  return result ? std::make_optional(result->bool_value_) : std::nullopt;
}

std::optional<int> Value::FindIntKey(StringPiece key) const {
  const Value* result = FindKeyOfType(key, Type::INTEGER);
  return result ? std::make_optional(result->int_value_) : std::nullopt;
}

// Looks up without a type, since an integer is accepted as well as a double: a stored 2 is
// returned as 2.0.
std::optional<double> Value::FindDoubleKey(StringPiece key) const {
  const Value* result = FindKey(key);
  if (result && (result->is_int() || result->is_double()))
    return result->GetDouble();
  return std::nullopt;
}

// Points into the stored value, so replacing or removing the key leaves the pointer dangling.
const std::string* Value::FindStringKey(StringPiece key) const {
  const Value* result = FindKeyOfType(key, Type::STRING);
  return result ? &result->string_value_ : nullptr;
}

std::string* Value::FindStringKey(StringPiece key) {
  return const_cast<std::string*>(std::as_const(*this).FindStringKey(key));
}

const Value::BlobStorage* Value::FindBlobKey(StringPiece key) const {
  const Value* result = FindKeyOfType(key, Type::BINARY);
  return result ? &result->binary_value_ : nullptr;
}

const Value* Value::FindDictKey(StringPiece key) const {
  return FindKeyOfType(key, Type::DICTIONARY);
}

Value* Value::FindDictKey(StringPiece key) {
  return FindKeyOfType(key, Type::DICTIONARY);
}

const Value* Value::FindListKey(StringPiece key) const {
  return FindKeyOfType(key, Type::LIST);
}

Value* Value::FindListKey(StringPiece key) {
  return FindKeyOfType(key, Type::LIST);
}

// The value moves into a new heap block, and the result points to it there. The typed setters
// below all come through SetKey.
Value* Value::SetKey(StringPiece key, Value&& value) {
  return SetKeyInternal(key, std::make_unique<Value>(std::move(value)));
}

Value* Value::SetKey(std::string&& key, Value&& value) {
  return SetKeyInternal(std::move(key),
                        std::make_unique<Value>(std::move(value)));
}

// A literal converts equally well to StringPiece and to std::string; this overload settles the
// choice without building a string.
Value* Value::SetKey(const char* key, Value&& value) {
  return SetKey(StringPiece(key), std::move(value));
}

Value* Value::SetBoolKey(StringPiece key, bool value) {
  return SetKey(key, Value(value));
}

Value* Value::SetIntKey(StringPiece key, int value) {
  return SetKey(key, Value(value));
}

Value* Value::SetDoubleKey(StringPiece key, double value) {
  return SetKey(key, Value(value));
}

Value* Value::SetStringKey(StringPiece key, StringPiece value) {
  return SetKey(key, Value(value));
}

Value* Value::SetStringKey(StringPiece key, StringPiece16 value) {
  return SetKey(key, Value(value));
}

Value* Value::SetStringKey(StringPiece key, const char* value) {
  return SetKey(key, Value(value));
}

Value* Value::SetStringKey(StringPiece key, std::string&& value) {
  return SetKey(key, Value(std::move(value)));
}

bool Value::RemoveKey(StringPiece key) {
  CHECK(is_dict());
  // Keys are unique, so the count erased is 0 or 1.
  return dict_.erase(key) != 0;
}

std::optional<Value> Value::ExtractKey(StringPiece key) {
  CHECK(is_dict());
  auto found = dict_.find(key);
  if (found == dict_.end())
    return std::nullopt;
  // Moved out before the erase, which destroys the heap value that the entry owns.
  std::optional<Value> value(std::move(*found->second));
  dict_.erase(found);
  return value;
}

Value* Value::FindPath(StringPiece path) {
  return const_cast<Value*>(std::as_const(*this).FindPath(path));
}

// Follows one component per level. The empty path is answered before the walk, which would
// otherwise look for an empty key. Only the starting value has to be a dictionary; meeting another
// type on the way gives null.
const Value* Value::FindPath(StringPiece path) const {
  CHECK(is_dict());
  if (path.empty())
    return this;
  const Value* current = this;
  PathComponents components(path);
  StringPiece component;
  while (components.Next(&component)) {
    // Tested on each level, because a value found earlier may be a scalar or a list with
    // components still to come: "a.b" in {"a":1} stops here.
    if (!current->is_dict())
      return nullptr;
    auto found = current->dict_.find(component);
    if (found == current->dict_.end())
      return nullptr;
    current = found->second.get();
  }
  return current;
}

Value* Value::FindPathOfType(StringPiece path, Type type) {
  return const_cast<Value*>(std::as_const(*this).FindPathOfType(path, type));
}

const Value* Value::FindPathOfType(StringPiece path, Type type) const {
  const Value* result = FindPath(path);
  return result && result->type() == type ? result : nullptr;
}

std::optional<bool> Value::FindBoolPath(StringPiece path) const {
  const Value* result = FindPathOfType(path, Type::BOOLEAN);
  return result ? std::make_optional(result->bool_value_) : std::nullopt;
}

std::optional<int> Value::FindIntPath(StringPiece path) const {
  const Value* result = FindPathOfType(path, Type::INTEGER);
  return result ? std::make_optional(result->int_value_) : std::nullopt;
}

// As with keys, an integer at the path is accepted and widened.
std::optional<double> Value::FindDoublePath(StringPiece path) const {
  const Value* result = FindPath(path);
  if (result && (result->is_int() || result->is_double()))
    return result->GetDouble();
  return std::nullopt;
}

const std::string* Value::FindStringPath(StringPiece path) const {
  const Value* result = FindPathOfType(path, Type::STRING);
  return result ? &result->string_value_ : nullptr;
}

std::string* Value::FindStringPath(StringPiece path) {
  return const_cast<std::string*>(std::as_const(*this).FindStringPath(path));
}

const Value::BlobStorage* Value::FindBlobPath(StringPiece path) const {
  const Value* result = FindPathOfType(path, Type::BINARY);
  return result ? &result->binary_value_ : nullptr;
}

Value* Value::FindDictPath(StringPiece path) {
  return FindPathOfType(path, Type::DICTIONARY);
}

const Value* Value::FindDictPath(StringPiece path) const {
  return FindPathOfType(path, Type::DICTIONARY);
}

Value* Value::FindListPath(StringPiece path) {
  return FindPathOfType(path, Type::LIST);
}

const Value* Value::FindListPath(StringPiece path) const {
  return FindPathOfType(path, Type::LIST);
}

// Creates missing dictionaries on the way: "a.b" set in {} gives {"a":{"b":v}}. In {"a":1} it
// returns null and keeps the 1. A failure leaves the tree as it was, because everything below a
// dictionary created here is new, so a value in the way can only be met before the first creation.
// The empty path sets the empty key.
Value* Value::SetPath(StringPiece path, Value&& value) {
  Value* current = this;
  PathComponents components(path);
  StringPiece component;
  components.Next(&component);  // Every path has at least one component.
  // HasNext is asked while component is still unused, so the loop ends with the last component in
  // hand, which names the member to set and not a dictionary to enter.
  while (components.HasNext()) {
    if (!current->is_dict())
      return nullptr;
    current = current->FindOrCreateDict(component);
    components.Next(&component);
  }
  if (!current->is_dict())
    return nullptr;
  return current->SetKey(component, std::move(value));
}

Value* Value::SetBoolPath(StringPiece path, bool value) {
  return SetPath(path, Value(value));
}

Value* Value::SetIntPath(StringPiece path, int value) {
  return SetPath(path, Value(value));
}

Value* Value::SetDoublePath(StringPiece path, double value) {
  return SetPath(path, Value(value));
}

Value* Value::SetStringPath(StringPiece path, StringPiece value) {
  return SetPath(path, Value(value));
}

Value* Value::SetStringPath(StringPiece path, std::string&& value) {
  return SetPath(path, Value(std::move(value)));
}

Value* Value::SetStringPath(StringPiece path, const char* value) {
  return SetPath(path, Value(value));
}

Value* Value::SetStringPath(StringPiece path, StringPiece16 value) {
  return SetPath(path, Value(value));
}

// Takes one component and recurses for the rest. From {"a":{"b":1,"c":2}}, "a.b" gives 1 and
// leaves {"a":{"c":2}}; "a.c" after that gives 2, empties the inner dictionary and leaves {}.
std::optional<Value> Value::ExtractPath(StringPiece path) {
  if (!is_dict() || path.empty())
    return std::nullopt;

  const size_t dot = path.find('.');
  if (dot == StringPiece::npos)
    return ExtractKey(path);

  auto found = dict_.find(path.substr(0, dot));
  if (found == dict_.end() || !found->second->is_dict())
    return std::nullopt;

  // The recursion changes only the child's storage, so found is still good after it. The pruning
  // depends on a result: a dictionary that was already empty stays when nothing was taken out.
  std::optional<Value> extracted =
      found->second->ExtractPath(path.substr(dot + 1));
  // Prune: a dictionary the extraction emptied goes too.
  if (extracted && found->second->DictEmpty())
    dict_.erase(found);
  return extracted;
}

bool Value::RemovePath(StringPiece path) {
  return ExtractPath(path).has_value();
}

Value* Value::FindPath(std::initializer_list<StringPiece> path) {
  // The list's array lives until the call ends, which is as long as the span is used. The other
  // overloads with braces forward in the same way.
  return FindPath(span<const StringPiece>(path.begin(), path.size()));
}

Value* Value::FindPath(span<const StringPiece> path) {
  return const_cast<Value*>(std::as_const(*this).FindPath(path));
}

const Value* Value::FindPath(std::initializer_list<StringPiece> path) const {
  return FindPath(span<const StringPiece>(path.begin(), path.size()));
}

// Components are whole keys, so a key with a dot in it can be reached: {"a.b"} means one key and
// not two levels. With no components the result is this value, whatever its type.
const Value* Value::FindPath(span<const StringPiece> path) const {
  const Value* current = this;
  for (StringPiece component : path) {
    if (!current->is_dict())
      return nullptr;
    auto found = current->dict_.find(component);
    if (found == current->dict_.end())
      return nullptr;
    current = found->second.get();
  }
  return current;
}

Value* Value::FindPathOfType(std::initializer_list<StringPiece> path,
                             Type type) {
  return FindPathOfType(span<const StringPiece>(path.begin(), path.size()),
                        type);
}

Value* Value::FindPathOfType(span<const StringPiece> path, Type type) {
  return const_cast<Value*>(std::as_const(*this).FindPathOfType(path, type));
}

const Value* Value::FindPathOfType(std::initializer_list<StringPiece> path,
                                   Type type) const {
  return FindPathOfType(span<const StringPiece>(path.begin(), path.size()),
                        type);
}

const Value* Value::FindPathOfType(span<const StringPiece> path,
                                   Type type) const {
  const Value* result = FindPath(path);
  return result && result->type() == type ? result : nullptr;
}

Value* Value::SetPath(std::initializer_list<StringPiece> path, Value&& value) {
  return SetPath(span<const StringPiece>(path.begin(), path.size()),
                 std::move(value));
}

Value* Value::SetPath(span<const StringPiece> path, Value&& value) {
  // Checked positions: stepping to the last component of an empty list is
  // fatal rather than a read before the list.
  auto component = path.begin();
  const auto end = path.end();
  Value* current = this;
  // Stops on the last component: with three of them the loop runs twice and the third becomes the
  // key set below. As with dotted paths, missing dictionaries are created and other values are not
  // replaced.
  for (; component + 1 < end; ++component) {
    if (!current->is_dict())
      return nullptr;
    current = current->FindOrCreateDict(*component);
  }
  if (!current->is_dict())
    return nullptr;
  return current->SetKey(*component, std::move(value));
}

bool Value::RemovePath(std::initializer_list<StringPiece> path) {
  return RemovePath(span<const StringPiece>(path.begin(), path.size()));
}

// Recurses on the rest of the path and prunes on the way back. A path that names nothing, or an
// empty one, changes nothing and returns false.
bool Value::RemovePath(span<const StringPiece> path) {
  if (!is_dict() || path.empty())
    return false;
  if (path.size() == 1)
    return RemoveKey(path[0]);

  auto found = dict_.find(path[0]);
  if (found == dict_.end() || !found->second->is_dict())
    return false;
  if (!found->second->RemovePath(path.subspan(1)))
    return false;
  // Reached only after a removal, so a dictionary that was empty beforehand is not taken away by a
  // failed call.
  if (found->second->DictEmpty())
    dict_.erase(found);
  return true;
}

// Dictionaries present on both sides are merged member by member; anything else from the source
// wins. Merging {"a":{"y":2}} into {"a":{"x":1}} gives {"a":{"x":1,"y":2}}, while merging {"a":3}
// replaces the inner dictionary with 3. Lists are replaced and not joined.
void Value::MergeDictionary(const Value* dictionary) {
  CHECK(is_dict());
  CHECK(dictionary->is_dict());
  for (const auto& entry : dictionary->dict_) {
    const Value& merged = *entry.second;
    if (merged.is_dict()) {
      auto found = dict_.find(entry.first);
      if (found != dict_.end() && found->second->is_dict()) {
        found->second->MergeDictionary(&merged);
        continue;
      }
    }
    // Cloned because the source is only read and keeps its values. This also covers a dictionary
    // taking the place of a scalar or a list.
    SetKey(entry.first, merged.Clone());
  }
}

// Each Append checks the tag and builds the new element at the end of the list. Growth may move
// the elements, so views and element pointers taken earlier can go stale.
void Value::Append(bool value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(int value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(double value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(const char* value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(StringPiece value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(std::string&& value) {
  CHECK(is_list());
  list_.emplace_back(std::move(value));
}

void Value::Append(const char16* value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(StringPiece16 value) {
  CHECK(is_list());
  list_.emplace_back(value);
}

void Value::Append(Value&& value) {
  CHECK(is_list());
  list_.emplace_back(std::move(value));
}

Value::ListView::iterator Value::Insert(ConstListView::iterator pos,
                                        Value&& value) {
  CHECK(is_list());
  // Turned into an offset while the position is still good: the insertion may reallocate, and the
  // vector needs an iterator of its own kind.
  const ptrdiff_t offset = pos - std::as_const(*this).GetList().begin();
  // Taken first: `value` may be one of the elements the insertion shifts.
  Value taken(std::move(value));
  list_.insert(list_.begin() + offset, std::move(taken));
  // From a new view, since the one used for the offset may point at old storage.
  return GetList().begin() + offset;
}

bool Value::EraseListIter(ConstListView::iterator iter) {
  CHECK(is_list());
  const ConstListView view = std::as_const(*this).GetList();
  // The end names no element, so there is nothing to erase and the list stays as it is.
  if (iter == view.end())
    return false;
  list_.erase(list_.begin() + (iter - view.begin()));
  return true;
}

size_t Value::EraseListValue(const Value& value) {
  CHECK(is_list());
  // Compared against a copy: `value` may sit inside an element that the
  // erasing overwrites.
  const Value target = value.Clone();
  // Remove moves the elements to keep forward, in order, and returns their new end; the tail is
  // then cut off. Erasing 2 from [1,2,3,2] leaves [1,3] and returns 2.
  auto first_erased = std::remove(list_.begin(), list_.end(), target);
  const size_t erased = static_cast<size_t>(list_.end() - first_erased);
  list_.erase(first_erased, list_.end());
  return erased;
}

void Value::ClearList() {
  CHECK(is_list());
  list_.clear();
}

// An existing value is returned whatever its type, so callers test is_dict before going further
// down. They also have to know that this value is a dictionary, which is not checked here.
Value* Value::FindOrCreateDict(StringPiece key) {
  auto it = dict_.lower_bound(key);
  if (it == dict_.end() || it->first != key) {
    // The search position is the right hint: no second search.
    it = dict_.try_emplace(it, key, std::make_unique<Value>(Type::DICTIONARY))
             .first;
  }
  return it->second.get();
}

// Builds a payload where none is alive, as after InternalCleanup; a live one would be overwritten
// without being destroyed. The source keeps its type, so a moved-from string is still a string,
// now empty.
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

// Only hints to the processor about memory that will be touched soon; no value changes. Empty
// containers are skipped because they have no first entry to take an address from.
void Value::PrefetchPayload() const {
  switch (type_) {
    case Type::STRING:
      __builtin_prefetch(string_value_.data());
      return;
    case Type::DICTIONARY:
      if (!dict_.empty())
        __builtin_prefetch(&*dict_.begin());
      return;
    case Type::LIST:
      if (!list_.empty())
        __builtin_prefetch(list_.data());
      return;
    default:
      return;
  }
}

namespace {

// Destroying a large tree frees hundreds of thousands of small blocks. The
// allocator sets small freed blocks aside unmerged until it is asked for a
// large one, and a merge deferred to the end of the tree walks every one of
// them again, long out of the cache. Asked for a large block after every so
// many members or elements that held blocks, it merges the blocks freed
// since while they are still in the cache.
constexpr size_t kMergeInterval = 64;
constexpr size_t kLargeBlockSize = 4096;

void LetAllocatorMergeFreedBlocks() {
  // Through a volatile so that the pair is not optimised away; without
  // throwing, since destroying must not fail for want of memory.
  void* volatile block = ::operator new(kLargeBlockSize, std::nothrow);
  ::operator delete(block);
}

}  // namespace

// Ends the life of the payload and leaves type_ as it was, so the caller has to build a new
// payload at once or let the object die. Scalars need no work.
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
    case Type::DICTIONARY: {
      // The values last to first, then the entries with their keys. Each
      // value is a block of its own, somewhere in the heap: the ones a few
      // entries on are fetched while this one is destroyed.
      constexpr size_t kAhead = 8;
      const size_t size = dict_.size();
      auto entries = dict_.begin();
      // Fetches the last eight values before any is destroyed. With 20 entries this covers indexes
      // 19 to 12, and the loop below starts by fetching 11, which keeps it eight ahead of the
      // value being destroyed.
      for (size_t i = size; i > 0 && i + kAhead > size; --i)
        __builtin_prefetch(entries[i - 1].second.get());
      for (size_t i = size; i > 0; --i) {
        if (i > kAhead)
          __builtin_prefetch(entries[i - 1 - kAhead].second.get());
        // The entry stays with a null pointer, so the storage's destructor has only the keys and
        // the block of entries left to free.
        entries[i - 1].second.reset();
        // The left side counts the values destroyed so far, this one included: with 200 entries
        // the condition holds at 64, 128 and 192.
        if ((size - i + 1) % kMergeInterval == 0)
          LetAllocatorMergeFreedBlocks();
      }
      dict_.~DictStorage();
      return;
    }
    case Type::LIST: {
      // Only elements that are not scalars held blocks of their own.
      size_t freed_blocks = 0;
      // Taken from the back, so no element has to move up to fill a gap.
      while (!list_.empty()) {
        // The next element's own storage is fetched meanwhile.
        if (list_.size() >= 2)
          list_[list_.size() - 2].PrefetchPayload();
        // Read before pop_back destroys the element. The comparison relies on the enum placing the
        // scalar types up to DOUBLE and the others after it.
        const bool held_block = list_.back().type_ > Type::DOUBLE;
        list_.pop_back();
        if (held_block && ++freed_blocks % kMergeInterval == 0)
          LetAllocatorMergeFreedBlocks();
      }
      list_.~ListStorage();
      return;
    }
    case Type::DESTROYED:
      break;
  }
  CHECK(false);
}

///////////////////// DictionaryValue ////////////////////

// static
std::unique_ptr<DictionaryValue> DictionaryValue::From(
    std::unique_ptr<Value> value) {
  // On a match, ownership moves to the returned pointer. Otherwise the value is freed with the
  // parameter, so the caller gets null and has lost the original.
  if (value && value->is_dict())
    return std::unique_ptr<DictionaryValue>(
        static_cast<DictionaryValue*>(value.release()));
  return nullptr;
}

DictionaryValue::DictionaryValue() : Value(Type::DICTIONARY) {}

DictionaryValue::DictionaryValue(const DictStorage& in_dict) : Value(in_dict) {}

DictionaryValue::DictionaryValue(DictStorage&& in_dict) noexcept
    : Value(std::move(in_dict)) {}

// Walks the dots, creating dictionaries as needed. Unlike SetPath it replaces a value that stands
// in the way: "a.b" set in {"a":1} gives {"a":{"b":v}}. The missing value is ruled out first,
// before anything in the tree changes.
Value* DictionaryValue::Set(StringPiece path, std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  Value* current = this;
  for (size_t delimiter = path.find('.'); delimiter != StringPiece::npos;
       delimiter = path.find('.')) {
    StringPiece key = path.substr(0, delimiter);
    auto& storage = static_cast<DictionaryValue*>(current)->dict();
    auto it = storage.lower_bound(key);
    if (it != storage.end() && it->first == key) {
      // Whatever was stored here is destroyed and an empty dictionary takes its place, so the walk
      // can go on.
      if (!it->second->is_dict())
        it->second = std::make_unique<Value>(Type::DICTIONARY);
    } else {
      it = storage
               .try_emplace(it, key, std::make_unique<Value>(Type::DICTIONARY))
               .first;
    }
    current = it->second.get();
    // Drops the part already walked. What remains after the last dot is the key to set, even when
    // it is empty: "a." sets the empty key inside "a".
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
  // Set stores the very object it is given and returns a pointer to it, so the cast only restores
  // the type known from the parameter. The dictionary owns it now.
  return static_cast<DictionaryValue*>(Set(path, std::move(in_value)));
}

ListValue* DictionaryValue::SetList(StringPiece path,
                                    std::unique_ptr<ListValue> in_value) {
  return static_cast<ListValue*>(Set(path, std::move(in_value)));
}

// The key is taken whole, so "a.b" becomes one member with a dot in its name.
Value* DictionaryValue::SetWithoutPathExpansion(
    StringPiece key,
    std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  return SetKeyInternal(key, std::move(in_value));
}

// A missing path returns false and leaves *out_value alone; a null out_value asks only whether
// something is there. The pointer handed out is borrowed from the tree.
bool DictionaryValue::Get(StringPiece path, const Value** out_value) const {
  const Value* value = FindPath(path);
  if (!value)
    return false;
  if (out_value)
    *out_value = value;
  return true;
}

bool DictionaryValue::Get(StringPiece path, Value** out_value) {
  return std::as_const(*this).Get(path, const_cast<const Value**>(out_value));
}

bool DictionaryValue::GetBoolean(StringPiece path, bool* out_value) const {
  // May stay unset: the && reads it only after Get has returned true and filled it. The typed
  // getters below rely on the same order.
  const Value* value;
  return Get(path, &value) && value->GetAsBoolean(out_value);
}

bool DictionaryValue::GetInteger(StringPiece path, int* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsInteger(out_value);
}

bool DictionaryValue::GetDouble(StringPiece path, double* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsDouble(out_value);
}

bool DictionaryValue::GetString(StringPiece path,
                                std::string* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetString(StringPiece path, string16* out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out_value);
}

// Fails on non-ASCII text as it does on a missing path or another type, and out_value is then
// untouched. On success it is written without a null test, so it has to be a real pointer.
bool DictionaryValue::GetStringASCII(StringPiece path,
                                     std::string* out_value) const {
  const Value* value;
  if (!Get(path, &value) || !value->is_string() ||
      !IsStringASCII(value->GetString())) {
    return false;
  }
  *out_value = value->GetString();
  return true;
}

bool DictionaryValue::GetBinary(StringPiece path,
                                const Value** out_value) const {
  const Value* value;
  if (!Get(path, &value) || !value->is_blob())
    return false;
  if (out_value)
    *out_value = value;
  return true;
}

bool DictionaryValue::GetBinary(StringPiece path, Value** out_value) {
  return std::as_const(*this).GetBinary(path,
                                        const_cast<const Value**>(out_value));
}

bool DictionaryValue::GetDictionary(StringPiece path,
                                    const DictionaryValue** out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsDictionary(out_value);
}

bool DictionaryValue::GetDictionary(StringPiece path,
                                    DictionaryValue** out_value) {
  return std::as_const(*this).GetDictionary(
      path, const_cast<const DictionaryValue**>(out_value));
}

bool DictionaryValue::GetList(StringPiece path,
                              const ListValue** out_value) const {
  const Value* value;
  return Get(path, &value) && value->GetAsList(out_value);
}

bool DictionaryValue::GetList(StringPiece path, ListValue** out_value) {
  return std::as_const(*this).GetList(path,
                                      const_cast<const ListValue**>(out_value));
}

// Looks up the key as it stands, dots included, and otherwise keeps the rules of Get for a miss
// and for a null out_value.
bool DictionaryValue::GetWithoutPathExpansion(StringPiece key,
                                              const Value** out_value) const {
  const Value* value = FindKey(key);
  if (!value)
    return false;
  if (out_value)
    *out_value = value;
  return true;
}

bool DictionaryValue::GetWithoutPathExpansion(StringPiece key,
                                              Value** out_value) {
  return std::as_const(*this).GetWithoutPathExpansion(
      key, const_cast<const Value**>(out_value));
}

bool DictionaryValue::GetBooleanWithoutPathExpansion(StringPiece key,
                                                     bool* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsBoolean(out_value);
}

bool DictionaryValue::GetIntegerWithoutPathExpansion(StringPiece key,
                                                     int* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsInteger(out_value);
}

bool DictionaryValue::GetDoubleWithoutPathExpansion(StringPiece key,
                                                    double* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsDouble(out_value);
}

bool DictionaryValue::GetStringWithoutPathExpansion(
    StringPiece key,
    std::string* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetStringWithoutPathExpansion(StringPiece key,
                                                    string16* out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsString(out_value);
}

bool DictionaryValue::GetDictionaryWithoutPathExpansion(
    StringPiece key,
    const DictionaryValue** out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) &&
         value->GetAsDictionary(out_value);
}

bool DictionaryValue::GetDictionaryWithoutPathExpansion(
    StringPiece key,
    DictionaryValue** out_value) {
  return std::as_const(*this).GetDictionaryWithoutPathExpansion(
      key, const_cast<const DictionaryValue**>(out_value));
}

bool DictionaryValue::GetListWithoutPathExpansion(
    StringPiece key,
    const ListValue** out_value) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsList(out_value);
}

bool DictionaryValue::GetListWithoutPathExpansion(StringPiece key,
                                                  ListValue** out_value) {
  return std::as_const(*this).GetListWithoutPathExpansion(
      key, const_cast<const ListValue**>(out_value));
}

// A member whose value is of type NONE counts as present, and a dot in the key has no special
// meaning.
bool DictionaryValue::HasKey(StringPiece key) const {
  return FindKey(key) != nullptr;
}

// Erases from the back, where no entry has to be shifted; starting at the front would move all the
// others each time.
void DictionaryValue::Clear() {
  DictStorage& storage = dict();
  while (!storage.empty())
    storage.erase(std::prev(storage.end()));
}

// Splits at the last dot: everything before it leads to the parent and the rest is the key. An
// emptied parent stays, so removing "a.b" from {"a":{"b":1}} leaves {"a":{}}.
bool DictionaryValue::Remove(StringPiece path,
                             std::unique_ptr<Value>* out_value) {
  const size_t dot = path.rfind('.');
  if (dot == StringPiece::npos)
    return RemoveWithoutPathExpansion(path, out_value);

  Value* parent = FindPath(path.substr(0, dot));
  if (!parent || !parent->is_dict())
    return false;
  return static_cast<DictionaryValue*>(parent)->RemoveWithoutPathExpansion(
      path.substr(dot + 1), out_value);
}

// With an out_value the caller becomes the owner of the removed value; without one the erase
// destroys it. The entry's pointer is null only between the move and the erase.
bool DictionaryValue::RemoveWithoutPathExpansion(
    StringPiece key,
    std::unique_ptr<Value>* out_value) {
  DictStorage& storage = dict();
  auto found = storage.find(key);
  if (found == storage.end())
    return false;
  if (out_value)
    *out_value = std::move(found->second);
  storage.erase(found);
  return true;
}

// Splits at the first dot and recurses, so that each level can drop a child it has emptied.
// Removing "a.b" from {"a":{"b":1}} leaves {}, where Remove would keep the empty "a".
bool DictionaryValue::RemovePath(StringPiece path,
                                 std::unique_ptr<Value>* out_value) {
  const size_t dot = path.find('.');
  if (dot == StringPiece::npos)
    return RemoveWithoutPathExpansion(path, out_value);

  const StringPiece first = path.substr(0, dot);
  // An empty first component names this dictionary itself.
  Value* child = FindPath(first);
  if (!child || !child->is_dict())
    return false;
  if (!static_cast<DictionaryValue*>(child)->RemovePath(path.substr(dot + 1),
                                                        out_value)) {
    return false;
  }
  // Runs on the way back up, so a chain of dictionaries emptied by one removal goes from the
  // innermost outwards.
  if (child->DictEmpty())
    RemoveWithoutPathExpansion(first, nullptr);
  return true;
}

std::unique_ptr<DictionaryValue> DictionaryValue::DeepCopyWithoutEmptyChildren()
    const {
  std::optional<Value> copy = CopyWithoutEmptyChildren(*this);
  // Nothing survived, not even this dictionary; the caller still gets a dictionary, an empty one,
  // and not null.
  if (!copy)
    return std::make_unique<DictionaryValue>();
  return DictionaryValue::From(std::make_unique<Value>(std::move(*copy)));
}

// Only the storage changes hands. The values stay in their blocks, so a pointer to one now leads
// into the other dictionary.
void DictionaryValue::Swap(DictionaryValue* other) {
  CHECK(other->is_dict());
  dict().swap(other->dict());
}

// Starts at the first entry of the target's own storage, so the target has to outlive the iterator
// and keep its set of entries meanwhile.
DictionaryValue::Iterator::Iterator(const DictionaryValue& target)
    : target_(target), it_(target.dict().begin()) {}

DictionaryValue::Iterator::Iterator(const Iterator& other) = default;

DictionaryValue::Iterator::~Iterator() = default;

// The caller owns the result. Building it from the storage copies every value and gives a
// DictionaryValue directly.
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

// The content moves into the list's inline storage and the emptied heap value is freed, so a
// pointer the caller kept to it does not lead to the new element.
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
  // Room for the old and new elements together, so the loop that follows does not reallocate.
  list().reserve(list().size() + in_values.size());
  for (const auto& in_value : in_values)
    list().emplace_back(StringPiece(in_value));
}

void ListValue::AppendStrings(const std::vector<string16>& in_values) {
  list().reserve(list().size() + in_values.size());
  for (const auto& in_value : in_values)
    list().emplace_back(StringPiece16(in_value));
}

// Compares with each element in turn, by deep equality and type: a list holding integer 1 still
// accepts double 1.0. A value already present is freed and false returned.
bool ListValue::AppendIfNotPresent(std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  for (const auto& entry : list()) {
    if (entry == *in_value)
      return false;
  }
  list().push_back(std::move(*in_value));
  return true;
}

// Points at an element inside the list. Unlike a dictionary's values it can move when the list
// grows, so it should not be kept across changes.
bool ListValue::Get(size_t index, const Value** out_value) const {
  const ListStorage& storage = list();
  if (index >= storage.size())
    return false;
  if (out_value)
    *out_value = &storage[index];
  return true;
}

bool ListValue::Get(size_t index, Value** out_value) {
  return std::as_const(*this).Get(index, const_cast<const Value**>(out_value));
}

bool ListValue::GetBoolean(size_t index, bool* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsBoolean(out_value);
}

bool ListValue::GetInteger(size_t index, int* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsInteger(out_value);
}

bool ListValue::GetDouble(size_t index, double* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsDouble(out_value);
}

bool ListValue::GetString(size_t index, std::string* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsString(out_value);
}

bool ListValue::GetString(size_t index, string16* out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsString(out_value);
}

bool ListValue::GetDictionary(size_t index,
                              const DictionaryValue** out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsDictionary(out_value);
}

bool ListValue::GetDictionary(size_t index, DictionaryValue** out_value) {
  return std::as_const(*this).GetDictionary(
      index, const_cast<const DictionaryValue**>(out_value));
}

bool ListValue::GetList(size_t index, const ListValue** out_value) const {
  const Value* value;
  return Get(index, &value) && value->GetAsList(out_value);
}

bool ListValue::GetList(size_t index, ListValue** out_value) {
  return std::as_const(*this).GetList(index,
                                      const_cast<const ListValue**>(out_value));
}

bool ListValue::Set(size_t index, std::unique_ptr<Value> in_value) {
  if (!in_value)
    return false;
  ListStorage& storage = list();
  // No list reaches max_size() elements; refusing here also keeps index + 1
  // from wrapping to 0 at SIZE_MAX.
  if (index >= storage.max_size())
    return false;
  // Fills the gap with default values: setting index 3 in a list of one element gives that
  // element, two nulls and the new value.
  if (index >= storage.size())
    storage.resize(index + 1);
  storage[index] = std::move(*in_value);
  return true;
}

bool ListValue::Insert(size_t index, std::unique_ptr<Value> in_value) {
  CHECK(in_value);
  ListStorage& storage = list();
  // An index equal to the size appends; a larger one is refused, with no filling as in Set.
  if (index > storage.size())
    return false;
  storage.insert(storage.begin() + index, std::move(*in_value));
  return true;
}

// List elements are inline, so the removed content moves into a new heap value for the caller.
// With a null out_value it is simply destroyed.
bool ListValue::Remove(size_t index, std::unique_ptr<Value>* out_value) {
  ListStorage& storage = list();
  if (index >= storage.size())
    return false;
  if (out_value)
    *out_value = std::make_unique<Value>(std::move(storage[index]));
  storage.erase(storage.begin() + index);
  return true;
}

// Removes only the first equal element and reports where it was; EraseListValue removes all of
// them.
bool ListValue::Remove(const Value& value, size_t* index) {
  ListStorage& storage = list();
  auto found = std::find(storage.begin(), storage.end(), value);
  if (found == storage.end())
    return false;
  if (index)
    *index = static_cast<size_t>(found - storage.begin());
  storage.erase(found);
  return true;
}

Value::ListView::iterator ListValue::Erase(ConstListView::iterator iter,
                                           std::unique_ptr<Value>* out_value) {
  CHECK(is_list());
  // The position must belong to this list's current range.
  const ptrdiff_t offset = iter - std::as_const(*this).GetList().begin();
  // Read through the checked position, which refuses the end.
  if (out_value)
    *out_value =
        std::make_unique<Value>(std::move(*(GetList().begin() + offset)));
  auto list_iter = list_.begin() + offset;
  CHECK(list_iter != list_.end());
  list_.erase(list_iter);
  // The position after the erased element, or the end if it was the last, taken from a new view
  // because the erase changed the list.
  return GetList().begin() + offset;
}

// Gives the first equal element, or the end of the view when there is none.
Value::ConstListView::iterator ListValue::Find(const Value& value) const {
  const ConstListView view = GetList();
  return std::find(view.begin(), view.end(), value);
}

void ListValue::Clear() {
  list().clear();
}

// Changes only the capacity, but may move the elements, so pointers to them can go stale.
void ListValue::Reserve(size_t n) {
  list().reserve(n);
}

void ListValue::Swap(ListValue* other) {
  CHECK(other->is_list());
  list().swap(other->list());
}

// The span constructor clones each element; the caller owns the new list.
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
  // Text for people reading a log or a test failure: a value the writer
  // refuses (a blob, a tree too deep) prints as far as the writer got.
  (void)JSONWriter::WriteWithOptions(value, JSONWriter::OPTIONS_PRETTY_PRINT,
                                     &json, internal::kAbsoluteMaxDepth);
  return out << json;
}

std::ostream& operator<<(std::ostream& out, const Value::Type& type) {
  // Tested first because GetTypeName is fatal past LIST, and printing a bad tag should report it
  // and carry on.
  if (static_cast<int>(type) > static_cast<int>(Value::Type::LIST))
    return out << "Invalid Type (index = " << static_cast<int>(type) << ")";
  return out << Value::GetTypeName(type);
}

}  // namespace base
