/*
 * Puts one read-only byte interface over a vector, a string or a shared-memory mapping. `Equals`
 * uses only `front()` and `size()`, so it can compare buffers of different forms. The factory
 * functions return an object that already has its first reference and owns its bytes, which go
 * when the last reference does.
 */
#include "base/memory/ref_counted_memory.h"

#include <string.h>

#include <utility>

#include "base/memory/read_only_shared_memory_region.h"

namespace base {

bool RefCountedMemory::Equals(
    const scoped_refptr<RefCountedMemory>& other) const {
  if (!other || size() != other->size())
    return false;
  // memcmp wants valid pointers even for zero bytes, and an empty buffer's
  // front may be null.
  return size() == 0 || memcmp(front(), other->front(), size()) == 0;
}

RefCountedBytes::RefCountedBytes() = default;

RefCountedBytes::RefCountedBytes(const std::vector<uint8_t>& initializer)
    : data_(initializer) {}

RefCountedBytes::RefCountedBytes(const uint8_t* p, size_t size)
    : data_(p, p + size) {}

RefCountedBytes::RefCountedBytes(size_t size) : data_(size, 0) {}

RefCountedBytes::~RefCountedBytes() = default;

scoped_refptr<RefCountedBytes> RefCountedBytes::TakeVector(
    std::vector<uint8_t>* to_destroy) {
  auto bytes = MakeRefCounted<RefCountedBytes>();
  // The new object's vector is still empty, so one swap both hands over the storage and empties
  // `to_destroy`.
  bytes->data_.swap(*to_destroy);
  return bytes;
}

const uint8_t* RefCountedBytes::front() const {
  return data_.empty() ? nullptr : data_.data();
}

RefCountedString::RefCountedString() = default;

RefCountedString::~RefCountedString() = default;

scoped_refptr<RefCountedString> RefCountedString::TakeString(
    std::string* to_destroy) {
  auto self = MakeRefCounted<RefCountedString>();
  // A short string may keep its characters inside the string object, so pointers into `to_destroy`
  // cannot be relied on after the swap.
  to_destroy->swap(self->data_);
  return self;
}

const uint8_t* RefCountedString::front() const {
  // An empty string's `data()` points at its terminator, so null has to be chosen explicitly.
  return data_.empty() ? nullptr
                       : reinterpret_cast<const uint8_t*>(data_.data());
}

// `size_` is read from the member because the parameter has been moved from; this needs `mapping_`
// to stay declared before `size_`.
RefCountedSharedMemoryMapping::RefCountedSharedMemoryMapping(
    ReadOnlySharedMemoryMapping mapping)
    : mapping_(std::move(mapping)), size_(mapping_.size()) {}

RefCountedSharedMemoryMapping::~RefCountedSharedMemoryMapping() = default;

// static
scoped_refptr<RefCountedMemory>
RefCountedSharedMemoryMapping::CreateFromWholeRegion(
    const ReadOnlySharedMemoryRegion& region) {
  ReadOnlySharedMemoryMapping mapping = region.Map();
  if (!mapping.IsValid())
    return nullptr;
  return MakeRefCounted<RefCountedSharedMemoryMapping>(std::move(mapping));
}

const uint8_t* RefCountedSharedMemoryMapping::front() const {
  return static_cast<const uint8_t*>(mapping_.memory());
}

}  // namespace base
