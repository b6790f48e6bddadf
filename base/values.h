// Value: the dynamic value tree, the in-memory form of JSON.
//
// A Value holds nothing, a boolean, a 32-bit integer, a finite double, a
// UTF-8 string, a byte blob, a dictionary of named values (kept in byte
// order of the keys) or a list of values, nested to any depth. A value owns
// its whole subtree; it moves but does not copy (use Clone for a deep copy).
//
//   Value dict(Value::Type::DICTIONARY);
//   dict.SetIntKey("size", 4096);
//   Value list(Value::Type::LIST);
//   list.Append("a.txt");
//   dict.SetKey("files", std::move(list));
//
// DictionaryValue and ListValue are the same objects seen through an older
// API with dotted-path setters and out-parameter getters; they add neither
// fields nor virtual functions.
//
// Misuse is fatal, never silent: a typed getter on a value of another type,
// and any use of a value that has been destroyed, end the process.
#ifndef BASE_VALUES_H_
#define BASE_VALUES_H_

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/containers/checked_iterators.h"
#include "base/containers/span.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"
#include "base/value_iterators.h"

namespace base {

class DictionaryValue;
class ListValue;
class Value;

class Value {
 public:
  using BlobStorage = std::vector<uint8_t>;
  using DictStorage = detail::DictStorage;
  using ListStorage = std::vector<Value>;
  // The list's elements; their positions are CheckedContiguousIterators,
  // so a stray position ends the process instead of reading out of the
  // list.
  using ListView = span<Value>;
  using ConstListView = span<const Value>;

  // The numbers are part of the interface: values order by them.
  enum class Type : unsigned char {
    NONE = 0,
    BOOLEAN,
    INTEGER,
    DOUBLE,
    STRING,
    BINARY,
    DICTIONARY,
    LIST,
    // Written by the destructor; never the type of a live value. Any
    // operation that meets it ends the process.
    DESTROYED,
  };

  // A new BINARY value holding a copy of `size` bytes at `buffer`.
  static std::unique_ptr<Value> CreateWithCopiedBuffer(const char* buffer,
                                                       size_t size);
  // The value moved out of `val`, which is then destroyed.
  static Value FromUniquePtrValue(std::unique_ptr<Value> val);
  // A new heap value moved from `val`.
  static std::unique_ptr<Value> ToUniquePtrValue(Value val);
  // Views a dictionary or list as the older form; any other type is fatal.
  static const DictionaryValue& AsDictionaryValue(const Value& val);
  static const ListValue& AsListValue(const Value& val);

  // A moved-from value keeps its type: a string, blob, dictionary or list
  // is left empty, a scalar keeps its payload.
  Value(Value&& that) noexcept {
    // Scalars, the bulk of every list, are copied here; the containers and
    // texts and the checks on a destroyed source are out of line.
    switch (that.type_) {
      case Type::NONE:
        type_ = Type::NONE;
        return;
      case Type::BOOLEAN:
        type_ = Type::BOOLEAN;
        bool_value_ = that.bool_value_;
        return;
      case Type::INTEGER:
        type_ = Type::INTEGER;
        int_value_ = that.int_value_;
        return;
      case Type::DOUBLE:
        type_ = Type::DOUBLE;
        double_value_ = that.double_value_;
        return;
      default:
        InternalMoveConstructFrom(std::move(that));
    }
  }
  Value() noexcept : type_(Type::NONE) {}
  // The type's default payload: false, 0, 0.0, "", or an empty container.
  explicit Value(Type type);
  explicit Value(bool in_bool) : type_(Type::BOOLEAN), bool_value_(in_bool) {}
  explicit Value(int in_int) : type_(Type::INTEGER), int_value_(in_int) {}
  // NaN and infinities are stored as 0.0: a DOUBLE is always finite. (Every
  // double enters a value through here, Clone and the setters included.)
  explicit Value(double in_double)
      : type_(Type::DOUBLE),
        double_value_(__builtin_isfinite(in_double) ? in_double : 0.0) {}

  explicit Value(const char* in_string);
  explicit Value(StringPiece in_string);
  explicit Value(std::string&& in_string) noexcept;
  // 16-bit text is stored converted to UTF-8 (invalid units become U+FFFD).
  explicit Value(const char16* in_string16);
  explicit Value(StringPiece16 in_string16);

  explicit Value(const std::vector<char>& in_blob);
  explicit Value(base::span<const uint8_t> in_blob);
  explicit Value(BlobStorage&& in_blob) noexcept;

  explicit Value(const DictStorage& in_dict);  // Deep copy.
  explicit Value(DictStorage&& in_dict) noexcept;

  explicit Value(base::span<const Value> in_list);  // Deep copy.
  explicit Value(ListStorage&& in_list) noexcept;

  // A pointer would otherwise turn into a BOOLEAN without a word.
  explicit Value(const void*) = delete;

  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  // Also safe when `that` lives inside this value's own subtree.
  Value& operator=(Value&& that) noexcept;

  ~Value() {
    // A scalar has nothing to release; a destroyed value (whose marker is
    // above the scalars) ends the process in the cleanup.
    if (type_ > Type::DOUBLE)
      InternalCleanup();
    // The object's life ends here, so the compiler may drop a plain store;
    // the marker is what turns a later use into a fatal check.
    static_cast<volatile Type&>(type_) = Type::DESTROYED;
  }

  // The name of each of the eight types ("null", "boolean", ...).
  static const char* GetTypeName(Type type);

  Type type() const { return type_; }
  bool is_none() const { return type() == Type::NONE; }
  bool is_bool() const { return type() == Type::BOOLEAN; }
  bool is_int() const { return type() == Type::INTEGER; }
  bool is_double() const { return type() == Type::DOUBLE; }
  bool is_string() const { return type() == Type::STRING; }
  bool is_blob() const { return type() == Type::BINARY; }
  bool is_dict() const { return type() == Type::DICTIONARY; }
  bool is_list() const { return type() == Type::LIST; }

  // Typed getters: the payload, or a fatal check on any other type.
  bool GetBool() const;
  int GetInt() const;
  // Also reads an INTEGER, exactly.
  double GetDouble() const;
  const std::string& GetString() const;
  std::string& GetString();
  const BlobStorage& GetBlob() const;
  ListView GetList();
  ConstListView GetList() const;
  // The list storage moved out; this value stays an empty LIST.
  ListStorage TakeList();

  // Out-parameter getters: true when the type matches, and only then is
  // `out` (which may be null) written. No value converts between types,
  // except that GetAsDouble reads an INTEGER.
  bool GetAsBoolean(bool* out) const;
  bool GetAsInteger(int* out) const;
  bool GetAsDouble(double* out) const;
  bool GetAsString(std::string* out) const;
  bool GetAsString(string16* out) const;
  bool GetAsString(StringPiece* out) const;
  bool GetAsString(const Value** out) const;
  bool GetAsList(ListValue** out);
  bool GetAsList(const ListValue** out) const;
  bool GetAsDictionary(DictionaryValue** out);
  bool GetAsDictionary(const DictionaryValue** out) const;

  // Dictionary members in ascending key order. Each of these three is fatal
  // on a value that is not a dictionary.
  detail::dict_iterator_proxy DictItems();
  detail::const_dict_iterator_proxy DictItems() const;
  size_t DictSize() const;
  bool DictEmpty() const;

  // Deep copies.
  Value Clone() const;
  Value* DeepCopy() const;  // Owned by the caller.
  std::unique_ptr<Value> CreateDeepCopy() const;

  // Values of different types are unequal (INTEGER 1 is not DOUBLE 1.0) and
  // order by their type numbers; within a type the payloads compare.
  friend bool operator==(const Value& lhs, const Value& rhs);
  friend bool operator!=(const Value& lhs, const Value& rhs);
  friend bool operator<(const Value& lhs, const Value& rhs);
  friend bool operator>(const Value& lhs, const Value& rhs);
  friend bool operator<=(const Value& lhs, const Value& rhs);
  friend bool operator>=(const Value& lhs, const Value& rhs);
  bool Equals(const Value* other) const;

  // The bytes this value holds outside itself, for memory reports.
  size_t EstimateMemoryUsage() const;

  // Dictionary operations by key, the key taken whole. Each is fatal on a
  // value that is not a dictionary. Lookups allocate nothing.
  Value* FindKey(StringPiece key);
  const Value* FindKey(StringPiece key) const;
  // Null unless the member exists and has exactly `type`.
  Value* FindKeyOfType(StringPiece key, Type type);
  const Value* FindKeyOfType(StringPiece key, Type type) const;
  // Set only for a member of that type (FindDoubleKey also reads an
  // INTEGER).
  std::optional<bool> FindBoolKey(StringPiece key) const;
  std::optional<int> FindIntKey(StringPiece key) const;
  std::optional<double> FindDoubleKey(StringPiece key) const;
  const std::string* FindStringKey(StringPiece key) const;
  std::string* FindStringKey(StringPiece key);
  const BlobStorage* FindBlobKey(StringPiece key) const;
  const Value* FindDictKey(StringPiece key) const;
  Value* FindDictKey(StringPiece key);
  const Value* FindListKey(StringPiece key) const;
  Value* FindListKey(StringPiece key);

  // Store under the key, replacing (and destroying) any previous value;
  // return the stored value. A null `key` text is the empty key.
  Value* SetKey(StringPiece key, Value&& value);
  Value* SetKey(std::string&& key, Value&& value);
  Value* SetKey(const char* key, Value&& value);
  Value* SetBoolKey(StringPiece key, bool value);
  Value* SetIntKey(StringPiece key, int value);
  Value* SetDoubleKey(StringPiece key, double value);
  Value* SetStringKey(StringPiece key, StringPiece value);
  Value* SetStringKey(StringPiece key, StringPiece16 value);
  Value* SetStringKey(StringPiece key, const char* value);
  Value* SetStringKey(StringPiece key, std::string&& value);

  // Erases the member and destroys its value; false when it was absent.
  bool RemoveKey(StringPiece key);
  // Erases the member and hands its value out; nothing when it was absent.
  std::optional<Value> ExtractKey(StringPiece key);

  // Dotted paths: "a.b" names the member b of the dictionary under a. A
  // single trailing dot adds no component; a leading dot or two dots in a
  // row name the empty key. The empty path names this value for the
  // lookups and the empty key for the setters.
  //
  // The lookups are fatal on a value that is not a dictionary; a component
  // that is missing or not a dictionary gives null (or nothing).
  Value* FindPath(StringPiece path);
  const Value* FindPath(StringPiece path) const;
  Value* FindPathOfType(StringPiece path, Type type);
  const Value* FindPathOfType(StringPiece path, Type type) const;
  std::optional<bool> FindBoolPath(StringPiece path) const;
  std::optional<int> FindIntPath(StringPiece path) const;
  std::optional<double> FindDoublePath(StringPiece path) const;
  const std::string* FindStringPath(StringPiece path) const;
  std::string* FindStringPath(StringPiece path);
  const BlobStorage* FindBlobPath(StringPiece path) const;
  Value* FindDictPath(StringPiece path);
  const Value* FindDictPath(StringPiece path) const;
  Value* FindListPath(StringPiece path);
  const Value* FindListPath(StringPiece path) const;

  // Creates missing dictionaries on the way. Returns null, changing
  // nothing, when the path passes through a value that is not a dictionary
  // (this one included).
  Value* SetPath(StringPiece path, Value&& value);
  Value* SetBoolPath(StringPiece path, bool value);
  Value* SetIntPath(StringPiece path, int value);
  Value* SetDoublePath(StringPiece path, double value);
  Value* SetStringPath(StringPiece path, StringPiece value);
  Value* SetStringPath(StringPiece path, std::string&& value);
  Value* SetStringPath(StringPiece path, const char* value);
  Value* SetStringPath(StringPiece path, StringPiece16 value);

  // Takes the value out of the tree and erases every dictionary on the way
  // that this leaves empty. A path ending in a dot extracts nothing.
  std::optional<Value> ExtractPath(StringPiece path);
  bool RemovePath(StringPiece path);

  // Component lists: each component names one key, dots and all.
  //
  //   value.FindPath({"a", "b.c"})  // The member "b.c" of the one under "a".
  //
  // An empty list finds this value whatever its type; SetPath needs at
  // least one component.
  Value* FindPath(std::initializer_list<StringPiece> path);
  Value* FindPath(span<const StringPiece> path);
  const Value* FindPath(std::initializer_list<StringPiece> path) const;
  const Value* FindPath(span<const StringPiece> path) const;
  Value* FindPathOfType(std::initializer_list<StringPiece> path, Type type);
  Value* FindPathOfType(span<const StringPiece> path, Type type);
  const Value* FindPathOfType(std::initializer_list<StringPiece> path,
                              Type type) const;
  const Value* FindPathOfType(span<const StringPiece> path, Type type) const;
  Value* SetPath(std::initializer_list<StringPiece> path, Value&& value);
  Value* SetPath(span<const StringPiece> path, Value&& value);
  bool RemovePath(std::initializer_list<StringPiece> path);
  bool RemovePath(span<const StringPiece> path);

  // Merges `dictionary` into this one: a dictionary member merges into a
  // dictionary under the same key; every other member is cloned over
  // whatever was there. `dictionary` is left unchanged.
  void MergeDictionary(const Value* dictionary);

  // List operations; each is fatal on a value that is not a list.
  void Append(bool value);
  void Append(int value);
  void Append(double value);
  void Append(const char* value);
  void Append(StringPiece value);
  void Append(std::string&& value);
  void Append(const char16* value);
  void Append(StringPiece16 value);
  void Append(Value&& value);
  // Inserts before `pos` (a position of this list's current range) and
  // returns the new element's position.
  ListView::iterator Insert(ConstListView::iterator pos, Value&& value);
  // Erases the element at `iter`; false, changing nothing, at the end.
  bool EraseListIter(ConstListView::iterator iter);
  // Erases every element equal to `value`; returns how many.
  size_t EraseListValue(const Value& value);
  void ClearList();

 protected:
  // Stores `value` under `key` taken whole, replacing (and destroying) any
  // previous value; the single path of every dictionary setter.
  Value* SetKeyInternal(StringPiece key, std::unique_ptr<Value>&& value);

  // The storage of the older forms, checked: a DictionaryValue or ListValue
  // that was assigned a value of another type must not be read as one.
  DictStorage& dict() {
    CHECK(is_dict());
    return dict_;
  }
  const DictStorage& dict() const {
    CHECK(is_dict());
    return dict_;
  }
  ListStorage& list() {
    CHECK(is_list());
    return list_;
  }
  const ListStorage& list() const {
    CHECK(is_list());
    return list_;
  }

 private:
  friend class DictionaryValue;
  friend class ListValue;

  Value* SetKeyInternal(std::string&& key, std::unique_ptr<Value>&& value);
  // The dictionary under `key`, made empty when absent. This value must be
  // a dictionary; the one under the key may be of any type.
  Value* FindOrCreateDict(StringPiece key);
  void InternalMoveConstructFrom(Value&& that);
  void InternalCleanup();
  // Asks the processor for the heap block of a container or text; only a
  // hint, while a neighbour is destroyed.
  void PrefetchPayload() const;

  Type type_;
  union {
    bool bool_value_;
    int int_value_;
    double double_value_;
    std::string string_value_;
    BlobStorage binary_value_;
    DictStorage dict_;
    ListStorage list_;
  };
};

// A Value of type DICTIONARY used through the older API, whose setters take
// dotted paths: "a.b" names the member b of the dictionary under a.
class DictionaryValue : public Value {
 public:
  // `value` as a DictionaryValue when it is a dictionary; otherwise null,
  // and `value` is destroyed.
  static std::unique_ptr<DictionaryValue> From(std::unique_ptr<Value> value);

  DictionaryValue();
  explicit DictionaryValue(const DictStorage& in_dict);  // Deep copy.
  explicit DictionaryValue(DictStorage&& in_dict) noexcept;

  // Stores `in_value` at the dotted path. Every component but the last names
  // a dictionary; one that is missing or holds another type is replaced by a
  // new empty dictionary. Empty components name the empty key. Returns the
  // stored value.
  Value* Set(StringPiece path, std::unique_ptr<Value> in_value);
  void SetBoolean(StringPiece path, bool in_value);
  void SetInteger(StringPiece path, int in_value);
  void SetDouble(StringPiece path, double in_value);
  void SetString(StringPiece path, StringPiece in_value);
  void SetString(StringPiece path, const string16& in_value);
  DictionaryValue* SetDictionary(StringPiece path,
                                 std::unique_ptr<DictionaryValue> in_value);
  ListValue* SetList(StringPiece path, std::unique_ptr<ListValue> in_value);
  // Stores `in_value` under `key` taken whole, dots included.
  Value* SetWithoutPathExpansion(StringPiece key,
                                 std::unique_ptr<Value> in_value);

  // Getters: true only when the value exists and has the required type;
  // only then is the out-parameter (which may be null) written. The path
  // forms take dotted paths as FindPath does; the WithoutPathExpansion forms
  // take the key whole.
  bool Get(StringPiece path, const Value** out_value) const;
  bool Get(StringPiece path, Value** out_value);
  bool GetBoolean(StringPiece path, bool* out_value) const;
  bool GetInteger(StringPiece path, int* out_value) const;
  // Also reads an INTEGER.
  bool GetDouble(StringPiece path, double* out_value) const;
  bool GetString(StringPiece path, std::string* out_value) const;
  bool GetString(StringPiece path, string16* out_value) const;
  // Only a text of ASCII bytes; `out_value` is required.
  bool GetStringASCII(StringPiece path, std::string* out_value) const;
  bool GetBinary(StringPiece path, const Value** out_value) const;
  bool GetBinary(StringPiece path, Value** out_value);
  bool GetDictionary(StringPiece path, const DictionaryValue** out_value) const;
  bool GetDictionary(StringPiece path, DictionaryValue** out_value);
  bool GetList(StringPiece path, const ListValue** out_value) const;
  bool GetList(StringPiece path, ListValue** out_value);

  bool GetWithoutPathExpansion(StringPiece key, const Value** out_value) const;
  bool GetWithoutPathExpansion(StringPiece key, Value** out_value);
  bool GetBooleanWithoutPathExpansion(StringPiece key, bool* out_value) const;
  bool GetIntegerWithoutPathExpansion(StringPiece key, int* out_value) const;
  bool GetDoubleWithoutPathExpansion(StringPiece key, double* out_value) const;
  bool GetStringWithoutPathExpansion(StringPiece key,
                                     std::string* out_value) const;
  bool GetStringWithoutPathExpansion(StringPiece key,
                                     string16* out_value) const;
  bool GetDictionaryWithoutPathExpansion(
      StringPiece key,
      const DictionaryValue** out_value) const;
  bool GetDictionaryWithoutPathExpansion(StringPiece key,
                                         DictionaryValue** out_value);
  bool GetListWithoutPathExpansion(StringPiece key,
                                   const ListValue** out_value) const;
  bool GetListWithoutPathExpansion(StringPiece key, ListValue** out_value);

  // The typed getters of Value stay reachable beside the forms above.
  using Value::GetDouble;
  using Value::GetList;
  using Value::GetString;
  using Value::RemovePath;

  bool HasKey(StringPiece key) const;
  // Destroys every member, last to first.
  void Clear();

  // Removals hand the removed value to `out_value` when one is given and
  // destroy it otherwise; they return false when there was nothing there.
  //
  // Remove leaves dictionaries emptied on the way in place; RemovePath
  // erases them. In RemovePath an empty first component names this
  // dictionary itself.
  bool Remove(StringPiece path, std::unique_ptr<Value>* out_value);
  bool RemoveWithoutPathExpansion(StringPiece key,
                                  std::unique_ptr<Value>* out_value);
  bool RemovePath(StringPiece path, std::unique_ptr<Value>* out_value);

  // A deep copy without the dictionaries and lists that are empty, or that
  // become empty once their own empty members are left out.
  std::unique_ptr<DictionaryValue> DeepCopyWithoutEmptyChildren() const;

  // Exchanges the members with `other`, which must be a dictionary.
  void Swap(DictionaryValue* other);

  // Walks the members in key order; the dictionary must not change while
  // an iterator walks it.
  //
  //   for (DictionaryValue::Iterator it(dict); !it.IsAtEnd(); it.Advance())
  //     Use(it.key(), it.value());
  class Iterator {
   public:
    explicit Iterator(const DictionaryValue& target);
    Iterator(const Iterator& other);
    ~Iterator();

    bool IsAtEnd() const { return it_ == target_.dict().end(); }
    void Advance() { ++it_; }
    const std::string& key() const { return it_->first; }
    const Value& value() const { return *it_->second; }

   private:
    const DictionaryValue& target_;
    DictStorage::const_iterator it_;
  };

  DictionaryValue* DeepCopy() const;
  std::unique_ptr<DictionaryValue> CreateDeepCopy() const;
};

// A Value of type LIST used through the older API.
class ListValue : public Value {
 public:
  // `value` as a ListValue when it is a list; otherwise null, and `value` is
  // destroyed.
  static std::unique_ptr<ListValue> From(std::unique_ptr<Value> value);

  ListValue();
  explicit ListValue(base::span<const Value> in_list);  // Deep copy.
  explicit ListValue(ListStorage&& in_list) noexcept;

  // Moves `in_value` to the end of the list.
  void Append(std::unique_ptr<Value> in_value);
  void AppendBoolean(bool in_value);
  void AppendInteger(int in_value);
  void AppendDouble(double in_value);
  void AppendString(StringPiece in_value);
  void AppendString(const string16& in_value);
  void AppendStrings(const std::vector<std::string>& in_values);
  void AppendStrings(const std::vector<string16>& in_values);
  // Appends unless an equal element is present; returns whether it did.
  bool AppendIfNotPresent(std::unique_ptr<Value> in_value);

  // Getters by index: true only when the index is below the size and the
  // element has the required type; only then is the out-parameter (which
  // may be null) written.
  bool Get(size_t index, const Value** out_value) const;
  bool Get(size_t index, Value** out_value);
  bool GetBoolean(size_t index, bool* out_value) const;
  bool GetInteger(size_t index, int* out_value) const;
  // Also reads an INTEGER.
  bool GetDouble(size_t index, double* out_value) const;
  bool GetString(size_t index, std::string* out_value) const;
  bool GetString(size_t index, string16* out_value) const;
  bool GetDictionary(size_t index, const DictionaryValue** out_value) const;
  bool GetDictionary(size_t index, DictionaryValue** out_value);
  bool GetList(size_t index, const ListValue** out_value) const;
  bool GetList(size_t index, ListValue** out_value);

  // The operations of Value stay reachable beside the forms here.
  using Value::Append;
  using Value::GetDouble;
  using Value::GetList;
  using Value::GetString;
  using Value::Insert;

  // Replaces the element at `index`, first extending the list with NONE
  // values when it is that short. False, changing nothing, without a value
  // or with an index no list can reach.
  bool Set(size_t index, std::unique_ptr<Value> in_value);
  // Inserts before `index` (at the end when it equals the size); false when
  // it is above the size.
  bool Insert(size_t index, std::unique_ptr<Value> in_value);
  // Removes the element at `index`, handing it to `out_value` when one is
  // given; false when the index is not below the size.
  bool Remove(size_t index, std::unique_ptr<Value>* out_value);
  // Removes the first element equal to `value` and tells its index.
  bool Remove(const Value& value, size_t* index);
  // Removes the element at `iter`, which must not be the end, and returns
  // the position now at the same index.
  ListView::iterator Erase(ConstListView::iterator iter,
                           std::unique_ptr<Value>* out_value);
  // The first element equal to `value`, or the end.
  ConstListView::iterator Find(const Value& value) const;

  void Clear();
  void Reserve(size_t n);
  // Exchanges the elements with `other`, which must be a list.
  void Swap(ListValue* other);

  ListValue* DeepCopy() const;
  std::unique_ptr<ListValue> CreateDeepCopy() const;
};

// Writes a value to text, as implemented by the JSON serializers.
class ValueSerializer {
 public:
  virtual ~ValueSerializer();
  [[nodiscard]] virtual bool Serialize(const Value& root) = 0;
};

// Reads a value from text. On failure returns null and, when given, writes
// an error code and a message.
class ValueDeserializer {
 public:
  virtual ~ValueDeserializer();
  virtual std::unique_ptr<Value> Deserialize(int* error_code,
                                             std::string* error_message) = 0;
};

// The value as pretty-printed JSON, ending in a line feed. A value the
// writer refuses (a blob, nesting too deep) leaves its partial text.
std::ostream& operator<<(std::ostream& out, const Value& value);
// The type's name, or "Invalid Type (index = N)" past the eight types.
std::ostream& operator<<(std::ostream& out, const Value::Type& type);

}  // namespace base

#endif  // BASE_VALUES_H_
