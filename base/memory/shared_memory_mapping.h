// The owners of the address range a shared-memory region occupies once
// mapped: destroying one unmaps the range and gives back its part of the
// process's mapping budget. Mappings come from the regions' Map and MapAt
// and outlive the region they came from (they hold the pages, not the
// right).
//
//   WritableSharedMemoryMapping mapping = region.Map();
//   if (!mapping.IsValid())
//     return false;
//   auto* header = mapping.GetMemoryAs<Header>();
//
// Every valid mapping is known to the SharedMemoryTracker, by address,
// from construction until it is unmapped. A mapping is moved, never
// copied; the moved-from mapping holds nothing.
#ifndef BASE_MEMORY_SHARED_MEMORY_MAPPING_H_
#define BASE_MEMORY_SHARED_MEMORY_MAPPING_H_

#include <stddef.h>

#include <type_traits>

#include "base/unguessable_token.h"

namespace base {

class ReadOnlySharedMemoryRegion;
class UnsafeSharedMemoryRegion;
class WritableSharedMemoryRegion;

class SharedMemoryMapping {
 public:
  // An invalid mapping.
  SharedMemoryMapping();
  SharedMemoryMapping(SharedMemoryMapping&& other) noexcept;
  // Unmaps what this mapping holds, then takes the other's range.
  SharedMemoryMapping& operator=(SharedMemoryMapping&& other) noexcept;
  SharedMemoryMapping(const SharedMemoryMapping&) = delete;
  SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;
  virtual ~SharedMemoryMapping();

  bool IsValid() const { return memory_ != nullptr; }
  // The size asked for when mapping, and the size of the range mapped.
  size_t size() const { return size_; }
  size_t mapped_size() const { return mapped_size_; }
  // The identity of the region the mapping came from.
  const UnguessableToken& guid() const { return guid_; }
  // The start of the range, whatever its access; null when invalid.
  void* raw_memory_ptr() const { return memory_; }

 protected:
  // Takes a range already mapped and reserved (PlatformSharedMemoryRegion::
  // MapAt).
  SharedMemoryMapping(void* memory,
                      size_t size,
                      size_t mapped_size,
                      const UnguessableToken& guid);

 private:
  void Unmap();

  void* memory_ = nullptr;
  size_t size_ = 0;
  size_t mapped_size_ = 0;
  UnguessableToken guid_;
};

// A mapping whose pages may only be read (writing to them faults).
class ReadOnlySharedMemoryMapping : public SharedMemoryMapping {
 public:
  ReadOnlySharedMemoryMapping() = default;
  ReadOnlySharedMemoryMapping(ReadOnlySharedMemoryMapping&&) noexcept = default;
  ReadOnlySharedMemoryMapping& operator=(
      ReadOnlySharedMemoryMapping&&) noexcept = default;
  ~ReadOnlySharedMemoryMapping() override = default;

  const void* memory() const { return raw_memory_ptr(); }

  // The memory as a T, or null when the mapping is invalid or smaller
  // than a T.
  template <typename T>
  const T* GetMemoryAs() const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!IsValid() || size() < sizeof(T))
      return nullptr;
    return static_cast<const T*>(memory());
  }

 private:
  friend class ReadOnlySharedMemoryRegion;
  ReadOnlySharedMemoryMapping(void* memory,
                              size_t size,
                              size_t mapped_size,
                              const UnguessableToken& guid)
      : SharedMemoryMapping(memory, size, mapped_size, guid) {}
};

// A mapping whose pages may be read and written.
class WritableSharedMemoryMapping : public SharedMemoryMapping {
 public:
  WritableSharedMemoryMapping() = default;
  WritableSharedMemoryMapping(WritableSharedMemoryMapping&&) noexcept = default;
  WritableSharedMemoryMapping& operator=(
      WritableSharedMemoryMapping&&) noexcept = default;
  ~WritableSharedMemoryMapping() override = default;

  void* memory() const { return raw_memory_ptr(); }

  // The memory as a T, or null when the mapping is invalid or smaller
  // than a T.
  template <typename T>
  T* GetMemoryAs() const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!IsValid() || size() < sizeof(T))
      return nullptr;
    return static_cast<T*>(memory());
  }

 private:
  friend class ReadOnlySharedMemoryRegion;
  friend class UnsafeSharedMemoryRegion;
  friend class WritableSharedMemoryRegion;
  WritableSharedMemoryMapping(void* memory,
                              size_t size,
                              size_t mapped_size,
                              const UnguessableToken& guid)
      : SharedMemoryMapping(memory, size, mapped_size, guid) {}
};

}  // namespace base

#endif  // BASE_MEMORY_SHARED_MEMORY_MAPPING_H_
