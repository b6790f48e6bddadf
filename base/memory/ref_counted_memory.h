// RefCountedMemory: immutable byte buffers shared by reference.
//
// The buffer is fixed once constructed and may be read from any thread;
// holders share it through scoped_refptr<RefCountedMemory>. The forms differ
// only in where the bytes live: borrowed static bytes, an owned byte vector,
// an owned string, an owned read-only mapping of shared memory.
//
//   scoped_refptr<RefCountedMemory> data = RefCountedString::TakeString(&s);
//   Consume(data->front(), data->size());
#ifndef BASE_MEMORY_REF_COUNTED_MEMORY_H_
#define BASE_MEMORY_REF_COUNTED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/shared_memory_mapping.h"

namespace base {

class RefCountedMemory : public RefCountedThreadSafe<RefCountedMemory> {
 public:
  // The first byte; null for an empty owned buffer.
  virtual const uint8_t* front() const = 0;
  virtual size_t size() const = 0;

  // Same size and same bytes; false against null.
  bool Equals(const scoped_refptr<RefCountedMemory>& other) const;

 protected:
  friend class RefCountedThreadSafe<RefCountedMemory>;
  RefCountedMemory() = default;
  virtual ~RefCountedMemory() = default;
};

// Wraps bytes that outlive it; nothing is copied or freed.
class RefCountedStaticMemory : public RefCountedMemory {
 public:
  RefCountedStaticMemory() = default;
  RefCountedStaticMemory(const void* data, size_t length)
      : data_(static_cast<const uint8_t*>(data)), length_(length) {}
  RefCountedStaticMemory(const RefCountedStaticMemory&) = delete;
  RefCountedStaticMemory& operator=(const RefCountedStaticMemory&) = delete;

  const uint8_t* front() const override { return data_; }
  size_t size() const override { return length_; }

 private:
  ~RefCountedStaticMemory() override = default;

  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

class RefCountedBytes : public RefCountedMemory {
 public:
  RefCountedBytes();
  explicit RefCountedBytes(const std::vector<uint8_t>& initializer);
  RefCountedBytes(const uint8_t* p, size_t size);
  // `size` zero bytes.
  explicit RefCountedBytes(size_t size);
  RefCountedBytes(const RefCountedBytes&) = delete;
  RefCountedBytes& operator=(const RefCountedBytes&) = delete;

  // Takes the vector's storage without copying; `to_destroy` is left empty.
  static scoped_refptr<RefCountedBytes> TakeVector(
      std::vector<uint8_t>* to_destroy);

  const uint8_t* front() const override;
  size_t size() const override { return data_.size(); }

  // For filling the buffer before it is shared.
  const std::vector<uint8_t>& data() const { return data_; }
  std::vector<uint8_t>& data() { return data_; }

 private:
  ~RefCountedBytes() override;

  std::vector<uint8_t> data_;
};

class RefCountedString : public RefCountedMemory {
 public:
  RefCountedString();
  RefCountedString(const RefCountedString&) = delete;
  RefCountedString& operator=(const RefCountedString&) = delete;

  // Takes the string's contents; `to_destroy` is left empty.
  static scoped_refptr<RefCountedString> TakeString(std::string* to_destroy);

  const uint8_t* front() const override;
  size_t size() const override { return data_.size(); }

  // For building the text before it is shared.
  const std::string& data() const { return data_; }
  std::string& data() { return data_; }

 private:
  ~RefCountedString() override;

  std::string data_;
};

class ReadOnlySharedMemoryRegion;

// Shares the bytes of a read-only shared-memory mapping; the mapping is
// unmapped when the last reference goes.
class RefCountedSharedMemoryMapping : public RefCountedMemory {
 public:
  // Takes the mapping; the buffer is the size the mapping was asked for.
  explicit RefCountedSharedMemoryMapping(ReadOnlySharedMemoryMapping mapping);
  RefCountedSharedMemoryMapping(const RefCountedSharedMemoryMapping&) = delete;
  RefCountedSharedMemoryMapping& operator=(
      const RefCountedSharedMemoryMapping&) = delete;

  // The whole region mapped; null when it cannot be mapped.
  static scoped_refptr<RefCountedMemory> CreateFromWholeRegion(
      const ReadOnlySharedMemoryRegion& region);

  const uint8_t* front() const override;
  size_t size() const override { return size_; }

 private:
  ~RefCountedSharedMemoryMapping() override;

  const ReadOnlySharedMemoryMapping mapping_;
  const size_t size_;
};

}  // namespace base

#endif  // BASE_MEMORY_REF_COUNTED_MEMORY_H_
