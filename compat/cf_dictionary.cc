// Core Foundation dictionaries: entries in insertion order with an index
// by key hash, so that a dictionary of many keys (a large property list)
// is built and read in linear time.

#include <CoreFoundation/CoreFoundation.h>
#include <stdio.h>
#include <stdlib.h>

#include <unordered_map>
#include <vector>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

// Entries sit in a vector, and index maps each key's hash to a position in it. Every entry has
// exactly one index item, and Set and Remove keep the two in step. A key's hash must not change
// while it is stored, or Find can miss it.
struct __CFDictionary : compat::internal::ObjectHeader {
  struct Entry {
    const void* key;
    const void* value;
  };

  // Copies the callback tables, so the caller's structs need not outlive the dictionary. A null
  // table becomes all null callbacks: nothing is retained or released, and keys and values compare
  // by address.
  __CFDictionary(const CFDictionaryKeyCallBacks* key_call_backs,
                 const CFDictionaryValueCallBacks* value_call_backs,
                 bool is_mutable)
      : ObjectHeader(&compat::internal::g_cf_dictionary_class.cls,
                     compat::internal::kCFDictionaryTypeID,
                     /*immortal=*/false),
        keys(key_call_backs ? *key_call_backs : CFDictionaryKeyCallBacks{}),
        values(value_call_backs ? *value_call_backs
                                : CFDictionaryValueCallBacks{}),
        is_mutable(is_mutable) {}

  ~__CFDictionary() {
    for (const Entry& entry : entries)
      ReleaseEntry(entry);
  }

  CFHashCode Hash(const void* key) const {
    return keys.hash ? keys.hash(key) : reinterpret_cast<CFHashCode>(key);
  }

  bool KeysEqual(const void* a, const void* b) const {
    return a == b || (keys.equal && keys.equal(a, b));
  }

  // The entry's position, or -1.
  ptrdiff_t Find(const void* key) const {
    auto [first, last] = index.equal_range(Hash(key));
    for (auto it = first; it != last; ++it) {
      if (KeysEqual(entries[it->second].key, key))
        return static_cast<ptrdiff_t>(it->second);
    }
    return -1;
  }

  void Set(const void* key, const void* value) {
    // Retained before the old value is released: if both are the same object and the dictionary
    // holds its last reference, the other order would free it. The callback's return value is what
    // gets stored.
    const void* kept_value =
        values.retain ? values.retain(nullptr, value) : value;
    const ptrdiff_t at = Find(key);
    if (at >= 0) {
      // On a replacement the first key stays and the new one is not retained.
      Entry& entry = entries[static_cast<size_t>(at)];
      if (values.release)
        values.release(nullptr, entry.value);
      entry.value = kept_value;
      return;
    }
    const void* kept_key = keys.retain ? keys.retain(nullptr, key) : key;
    // entries.size() is the position the entry is about to take, so this has to come before
    // push_back.
    index.emplace(Hash(key), entries.size());
    entries.push_back({kept_key, kept_value});
  }

  void Remove(const void* key) {
    const ptrdiff_t at = Find(key);
    if (at < 0)
      return;
    // Copied because the slot may be overwritten below while its key and value still have to be
    // released. Removing a from a, b, c moves c from position 2 to 0 and leaves c, b, so insertion
    // order does not survive such a removal.
    const Entry removed = entries[static_cast<size_t>(at)];
    // Move the last entry into the hole and re-point its index entry.
    const size_t last = entries.size() - 1;
    EraseIndex(Hash(removed.key), static_cast<size_t>(at));
    if (static_cast<size_t>(at) != last) {
      const Entry moved = entries[last];
      EraseIndex(Hash(moved.key), last);
      entries[static_cast<size_t>(at)] = moved;
      index.emplace(Hash(moved.key), static_cast<size_t>(at));
    }
    entries.pop_back();
    // Released last, since hashing may read the key, and by now entries and index agree again.
    ReleaseEntry(removed);
  }

  // Matches on position as well, because other keys may have the same hash. It returns at once, as
  // erase invalidates the iterator.
  void EraseIndex(CFHashCode hash, size_t position) {
    auto [first, last] = index.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (it->second == position) {
        index.erase(it);
        return;
      }
    }
  }

  void ReleaseEntry(const Entry& entry) const {
    if (keys.release)
      keys.release(nullptr, entry.key);
    if (values.release)
      values.release(nullptr, entry.value);
  }

  const CFDictionaryKeyCallBacks keys;
  const CFDictionaryValueCallBacks values;
  const bool is_mutable;
  std::vector<Entry> entries;
  std::unordered_multimap<CFHashCode, size_t> index;
};

namespace compat::internal {
namespace {

// Order is ignored: sizes match, keys are unique, and each key of a is looked up in b. Keys are
// compared with b's callbacks, values with a's; without an equal callback values must be the same
// pointer.
Boolean DictionariesEqual(CFTypeRef a, CFTypeRef b) {
  const auto* x = static_cast<const __CFDictionary*>(a);
  const auto* y = static_cast<const __CFDictionary*>(b);
  if (x->entries.size() != y->entries.size())
    return false;
  for (const __CFDictionary::Entry& entry : x->entries) {
    const ptrdiff_t at = y->Find(entry.key);
    if (at < 0)
      return false;
    const void* other = y->entries[static_cast<size_t>(at)].value;
    if (other != entry.value &&
        (!x->values.equal || !x->values.equal(entry.value, other))) {
      return false;
    }
  }
  return true;
}

// The count does not depend on order and is the same for equal dictionaries, at the price of
// collisions between dictionaries of one size.
CFHashCode DictionaryHash(CFTypeRef cf) {
  return static_cast<const __CFDictionary*>(cf)->entries.size();
}

// Guards the changing calls: an immutable dictionary ends the process, with the function's name on
// stderr.
__CFDictionary* Mutable(CFMutableDictionaryRef dictionary,
                        const char* function) {
  if (!dictionary->is_mutable) {
    fprintf(stderr, "CoreFoundation: %s: the dictionary is immutable\n",
            function);
    abort();
  }
  return dictionary;
}

}  // namespace

extern constinit const CFTypeInfo kCFDictionaryTypeInfo = {
    "CFDictionary", &g_cf_dictionary_class.cls, DestroyAs<__CFDictionary>,
    DictionariesEqual, DictionaryHash};

}  // namespace compat::internal

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0,
    compat::internal::RetainCallback,
    compat::internal::ReleaseCallback,
    CFCopyDescription,
    CFEqual,
    CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, compat::internal::RetainCallback, compat::internal::ReleaseCallback,
    CFCopyDescription, CFEqual};

CFTypeID CFDictionaryGetTypeID(void) {
  return compat::internal::kCFDictionaryTypeID;
}

CFDictionaryRef CFDictionaryCreate(
    CFAllocatorRef allocator,
    const void** keys,
    const void** values,
    CFIndex num_values,
    const CFDictionaryKeyCallBacks* key_call_backs,
    const CFDictionaryValueCallBacks* value_call_backs) {
  if (num_values < 0 || (num_values > 0 && (!keys || !values)))
    return nullptr;
  auto* dictionary = new __CFDictionary(key_call_backs, value_call_backs,
                                        /*is_mutable=*/false);
  // Goes through Set directly, as Mutable would refuse this dictionary. A repeated key keeps its
  // first key object and its last value: keys a, a with values 1, 2 give one entry, a to 2.
  for (CFIndex i = 0; i < num_values; ++i)
    dictionary->Set(keys[i], values[i]);
  return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef allocator,
    CFIndex capacity,
    const CFDictionaryKeyCallBacks* key_call_backs,
    const CFDictionaryValueCallBacks* value_call_backs) {
  return new __CFDictionary(key_call_backs, value_call_backs,
                            /*is_mutable=*/true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
  return static_cast<CFIndex>(dictionary->entries.size());
}

// Null means a missing key or a stored null; CFDictionaryGetValueIfPresent tells them apart. The
// value is not retained for the caller.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
  const void* value = nullptr;
  CFDictionaryGetValueIfPresent(dictionary, key, &value);
  return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary,
                                      const void* key,
                                      const void** value) {
  const ptrdiff_t at = dictionary->Find(key);
  if (at < 0)
    return false;
  if (value)
    *value = dictionary->entries[static_cast<size_t>(at)].value;
  return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key) {
  return dictionary->Find(key) >= 0;
}

// Each array given needs room for CFDictionaryGetCount items, and either may be null. keys[i]
// belongs to values[i]; nothing is retained.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary,
                                  const void** keys,
                                  const void** values) {
  size_t i = 0;
  for (const __CFDictionary::Entry& entry : dictionary->entries) {
    if (keys)
      keys[i] = entry.key;
    if (values)
      values[i] = entry.value;
    ++i;
  }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary,
                          const void* key,
                          const void* value) {
  compat::internal::Mutable(dictionary, "CFDictionarySetValue")
      ->Set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary,
                             const void* key) {
  compat::internal::Mutable(dictionary, "CFDictionaryRemoveValue")->Remove(key);
}

}  // extern "C"
