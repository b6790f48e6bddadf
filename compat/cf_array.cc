// Core Foundation arrays.

#include <CoreFoundation/CoreFoundation.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

// The call-backs are copied, so the caller's structure need not outlive the array. Null call-backs
// become all-null ones: values are then stored as bare pointers, neither retained nor released,
// and compared by address.
struct __CFArray : compat::internal::ObjectHeader {
  __CFArray(const CFArrayCallBacks* call_backs, bool is_mutable)
      : ObjectHeader(&compat::internal::g_cf_array_class.cls,
                     compat::internal::kCFArrayTypeID,
                     /*immortal=*/false),
        call_backs(call_backs ? *call_backs : CFArrayCallBacks{}),
        is_mutable(is_mutable) {}
  ~__CFArray() {
    if (call_backs.release) {
      for (const void* value : values)
        call_backs.release(nullptr, value);
    }
  }

  // Stores what the retain call-back returns, which need not be the pointer passed in. Values
  // should enter the array through here, because the destructor releases each one.
  void Append(const void* value) {
    values.push_back(call_backs.retain ? call_backs.retain(nullptr, value)
                                       : value);
  }

  const CFArrayCallBacks call_backs;
  const bool is_mutable;
  std::vector<const void*> values;
};

namespace compat::internal {
namespace {

// Compares in order, element by element. Identical pointers match without a call; otherwise the
// first array's equal call-back decides, and without one differing pointers make the arrays
// unequal. The second array's call-backs are not consulted.
Boolean ArraysEqual(CFTypeRef a, CFTypeRef b) {
  const auto* x = static_cast<const __CFArray*>(a);
  const auto* y = static_cast<const __CFArray*>(b);
  if (x->values.size() != y->values.size())
    return false;
  for (size_t i = 0; i < x->values.size(); ++i) {
    const void* u = x->values[i];
    const void* v = y->values[i];
    if (u == v)
      continue;
    if (!x->call_backs.equal || !x->call_backs.equal(u, v))
      return false;
  }
  return true;
}

// Equal arrays have equal counts and so equal hashes, as hashing requires. The call-backs offer no
// element hash, so unequal arrays of two values both hash to 2.
CFHashCode ArrayHash(CFTypeRef cf) {
  return static_cast<const __CFArray*>(cf)->values.size();
}

[[noreturn]] void Fail(const char* message) {
  fprintf(stderr, "CoreFoundation: %s\n", message);
  abort();
}

}  // namespace

extern constinit const CFTypeInfo kCFArrayTypeInfo = {
    "CFArray", &g_cf_array_class.cls, DestroyAs<__CFArray>, ArraysEqual,
    ArrayHash};

}  // namespace compat::internal

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {
    0, compat::internal::RetainCallback, compat::internal::ReleaseCallback,
    CFCopyDescription, CFEqual};

CFTypeID CFArrayGetTypeID(void) {
  return compat::internal::kCFArrayTypeID;
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator,
                         const void** values,
                         CFIndex num_values,
                         const CFArrayCallBacks* call_backs) {
  // A null values pointer is fine for an empty array; a negative count, or a null pointer with a
  // positive count, yields null.
  if (num_values < 0 || (num_values > 0 && !values))
    return nullptr;
  auto* array = new __CFArray(call_backs, /*is_mutable=*/false);
  array->values.reserve(static_cast<size_t>(num_values));
  for (CFIndex i = 0; i < num_values; ++i)
    array->Append(values[i]);
  return array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator,
                                       CFIndex capacity,
                                       const CFArrayCallBacks* call_backs) {
  // The capacity is ignored and sets no limit: the array grows as values are appended.
  return new __CFArray(call_backs, /*is_mutable=*/true);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  return static_cast<CFIndex>(array->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  // A bad index ends the process instead of returning null, since null can be a stored value. The
  // result is not retained: it stays the array's.
  if (index < 0 || static_cast<size_t>(index) >= array->values.size())
    compat::internal::Fail("CFArrayGetValueAtIndex: index out of bounds");
  return array->values[static_cast<size_t>(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  // Both kinds of array share one structure, so a cast could pass an immutable one here; the flag
  // catches that at run time.
  if (!array->is_mutable)
    compat::internal::Fail("CFArrayAppendValue: the array is immutable");
  array->Append(value);
}

}  // extern "C"
