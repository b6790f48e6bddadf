// Core Foundation data.

#include <CoreFoundation/CoreFoundation.h>

#include <vector>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

// Owns a private copy of the bytes, so the caller's buffer may go away after creation. The vector
// is const, so length and address stay fixed for the object's life.
struct __CFData : compat::internal::ObjectHeader {
  __CFData(const UInt8* data, size_t length)
      : ObjectHeader(&compat::internal::g_cf_data_class.cls,
                     compat::internal::kCFDataTypeID,
                     /*immortal=*/false),
        bytes(data, data + length) {}
  const std::vector<UInt8> bytes;
};

namespace compat::internal {
namespace {

Boolean DataEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFData*>(a)->bytes ==
         static_cast<const __CFData*>(b)->bytes;
}

// Folds in every byte, so contents that DataEqual finds equal hash alike; empty data gives the
// starting constant.
CFHashCode DataHash(CFTypeRef cf) {
  const std::vector<UInt8>& bytes = static_cast<const __CFData*>(cf)->bytes;
  CFHashCode hash = 14695981039346656037ull;  // FNV-1a
  for (UInt8 byte : bytes)
    hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

}  // namespace

extern constinit const CFTypeInfo kCFDataTypeInfo = {
    "CFData", &g_cf_data_class.cls, DestroyAs<__CFData>, DataEqual, DataHash};

}  // namespace compat::internal

extern "C" {

CFTypeID CFDataGetTypeID(void) {
  return compat::internal::kCFDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef allocator,
                       const UInt8* bytes,
                       CFIndex length) {
  // Null is accepted only with length 0, which makes empty data. A negative length would become
  // huge in the size_t cast.
  if (length < 0 || (length > 0 && !bytes))
    return nullptr;
  return new __CFData(bytes, static_cast<size_t>(length));
}

CFIndex CFDataGetLength(CFDataRef data) {
  return static_cast<CFIndex>(data->bytes.size());
}

// Points into the object and is valid while the data lives. For empty data it may or may not be
// null and must not be read.
const UInt8* CFDataGetBytePtr(CFDataRef data) {
  return data->bytes.data();
}

}  // extern "C"
