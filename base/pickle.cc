#include "base/pickle.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "base/check.h"

namespace base {

namespace {

// The payload size is an unsigned 32-bit field: no pickle holds more.
constexpr size_t kMaxPayloadSize = std::numeric_limits<uint32_t>::max();

constexpr size_t AlignUp(size_t size, size_t alignment) {
  return (size + alignment - 1) & ~(alignment - 1);
}

// Fields start at multiples of 4 from the payload start.
constexpr size_t AlignField(size_t size) {
  return AlignUp(size, sizeof(uint32_t));
}

// The payload-size field at the start of a header, which in a read-only
// view may sit at any address.
uint32_t ReadPayloadSize(const char* header) {
  uint32_t payload_size;
  memcpy(&payload_size, header, sizeof(payload_size));
  return payload_size;
}

}  // namespace

// PickleIterator ------------------------------------------------------------

PickleIterator::PickleIterator(const Pickle& pickle)
    : payload_(pickle.payload()),
      read_index_(0),
      end_index_(pickle.header_ ? pickle.payload_size() : 0) {}

void PickleIterator::Advance(size_t size) {
  const size_t aligned_size = AlignField(size);
  if (end_index_ - read_index_ < aligned_size)
    read_index_ = end_index_;
  else
    read_index_ += aligned_size;
}

template <typename Type>
bool PickleIterator::ReadBuiltinType(Type* result) {
  if (end_index_ - read_index_ < sizeof(Type)) {
    read_index_ = end_index_;
    return false;
  }
  // The field may be unaligned in a read-only view.
  memcpy(result, payload_ + read_index_, sizeof(Type));
  Advance(sizeof(Type));
  return true;
}

const char* PickleIterator::GetReadPointerAndAdvance(int num_bytes) {
  if (num_bytes < 0 ||
      end_index_ - read_index_ < static_cast<size_t>(num_bytes)) {
    read_index_ = end_index_;
    return nullptr;
  }
  const char* current = payload_ + read_index_;
  Advance(static_cast<size_t>(num_bytes));
  return current;
}

bool PickleIterator::ReadBool(bool* result) {
  // Any byte other than 0 reads as true: the bytes may come from anywhere,
  // and a bool must never hold anything but 0 or 1.
  uint8_t byte;
  if (!ReadBuiltinType(&byte))
    return false;
  *result = byte != 0;
  return true;
}

bool PickleIterator::ReadInt(int* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadLong(long* result) {
  int64_t value;
  if (!ReadBuiltinType(&value))
    return false;
  *result = static_cast<long>(value);
  return true;
}

bool PickleIterator::ReadUInt16(uint16_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadUInt32(uint32_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadInt64(int64_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadUInt64(uint64_t* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadFloat(float* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadDouble(double* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadString(std::string* result) {
  int length;
  if (!ReadInt(&length))
    return false;
  const char* read_from = GetReadPointerAndAdvance(length);
  if (!read_from)
    return false;
  result->assign(read_from, static_cast<size_t>(length));
  return true;
}

bool PickleIterator::ReadStringPiece(StringPiece* result) {
  int length;
  if (!ReadInt(&length))
    return false;
  const char* read_from = GetReadPointerAndAdvance(length);
  if (!read_from)
    return false;
  *result = StringPiece(read_from, static_cast<size_t>(length));
  return true;
}

bool PickleIterator::ReadString16(string16* result) {
  int length;
  if (!ReadInt(&length))
    return false;
  // A length whose byte count does not fit an int is refused before it is
  // doubled; the read index stays just after the length field.
  if (length < 0 || length > std::numeric_limits<int>::max() / 2)
    return false;
  const char* read_from = GetReadPointerAndAdvance(length * 2);
  if (!read_from)
    return false;
  result->resize(static_cast<size_t>(length));
  // Copied bytewise: the units may be unaligned in a read-only view.
  memcpy(result->data(), read_from, static_cast<size_t>(length) * 2);
  return true;
}

bool PickleIterator::ReadStringPiece16(StringPiece16* result) {
  int length;
  if (!ReadInt(&length))
    return false;
  if (length < 0 || length > std::numeric_limits<int>::max() / 2)
    return false;
  const char* read_from = GetReadPointerAndAdvance(length * 2);
  if (!read_from)
    return false;
  *result = StringPiece16(reinterpret_cast<const char16*>(read_from),
                          static_cast<size_t>(length));
  return true;
}

bool PickleIterator::ReadData(const char** data, int* length) {
  *data = nullptr;
  *length = 0;
  if (!ReadInt(length))
    return false;
  return ReadBytes(data, *length);
}

bool PickleIterator::ReadBytes(const char** data, int length) {
  const char* read_from = GetReadPointerAndAdvance(length);
  if (!read_from)
    return false;
  *data = read_from;
  return true;
}

// Pickle --------------------------------------------------------------------

Pickle::Attachment::Attachment() = default;
Pickle::Attachment::~Attachment() = default;

Pickle::Pickle()
    : header_(nullptr),
      header_size_(sizeof(uint32_t)),
      capacity_after_header_(0),
      write_offset_(0) {
  Resize(kPayloadUnit);
  SetPayloadSize(0);
}

Pickle::Pickle(int header_size)
    : header_(nullptr),
      header_size_(0),
      capacity_after_header_(0),
      write_offset_(0) {
  CHECK_GE(header_size, static_cast<int>(sizeof(uint32_t)));
  header_size_ = AlignField(static_cast<size_t>(header_size));
  Resize(kPayloadUnit);
  SetPayloadSize(0);
}

Pickle::Pickle(const char* data, size_t data_len)
    : header_(const_cast<char*>(data)),
      header_size_(0),
      capacity_after_header_(kCapacityReadOnly),
      write_offset_(0) {
  // The sizes must add up: header + declared payload = the data, with a
  // header of a whole number of 4-byte fields. A payload size larger than
  // the data wraps the subtraction and is caught by the comparison.
  if (data && data_len >= sizeof(uint32_t))
    header_size_ = data_len - ReadPayloadSize(data);
  if (header_size_ > static_cast<uint32_t>(data_len))
    header_size_ = 0;
  if (header_size_ != AlignField(header_size_))
    header_size_ = 0;
  if (header_size_ == 0)
    header_ = nullptr;
}

Pickle::Pickle(const Pickle& other)
    : header_(nullptr),
      header_size_(other.header_size_),
      capacity_after_header_(0),
      write_offset_(0) {
  if (!other.header_) {
    // An invalid view stays invalid: there is no header to copy, and
    // writing to it must not be possible.
    header_size_ = 0;
    capacity_after_header_ = kCapacityReadOnly;
    return;
  }
  const size_t payload_size = other.payload_size();
  Resize(payload_size);
  memcpy(header_, other.header_, header_size_ + payload_size);
  // A view's own write offset is 0; the copy appends after the payload it
  // holds rather than over it.
  write_offset_ = payload_size;
}

Pickle& Pickle::operator=(const Pickle& other) {
  if (this == &other)
    return *this;
  if (capacity_after_header_ == kCapacityReadOnly) {
    // The view's memory is not ours to free.
    header_ = nullptr;
    capacity_after_header_ = 0;
  }
  if (!other.header_) {
    free(header_);
    header_ = nullptr;
    header_size_ = 0;
    capacity_after_header_ = kCapacityReadOnly;
    write_offset_ = 0;
    return *this;
  }
  if (header_size_ != other.header_size_) {
    free(header_);
    header_ = nullptr;
    header_size_ = other.header_size_;
    capacity_after_header_ = 0;
  }
  const size_t payload_size = other.payload_size();
  Resize(payload_size);
  memcpy(header_, other.header_, other.header_size_ + payload_size);
  write_offset_ = payload_size;
  return *this;
}

Pickle::~Pickle() {
  if (capacity_after_header_ != kCapacityReadOnly)
    free(header_);
}

size_t Pickle::payload_size() const {
  return header_ ? ReadPayloadSize(header_) : 0;
}

size_t Pickle::GetTotalAllocatedSize() const {
  if (capacity_after_header_ == kCapacityReadOnly)
    return 0;
  return header_size_ + capacity_after_header_;
}

void Pickle::WriteString(StringPiece value) {
  CHECK_LE(value.size(), static_cast<size_t>(std::numeric_limits<int>::max()));
  const int length = static_cast<int>(value.size());
  WriteInt(length);
  WriteBytes(value.data(), length);
}

void Pickle::WriteString16(StringPiece16 value) {
  // The reader refuses a byte count that does not fit an int.
  CHECK_LE(value.size(),
           static_cast<size_t>(std::numeric_limits<int>::max() / 2));
  const int length = static_cast<int>(value.size());
  WriteInt(length);
  WriteBytes(value.data(), length * 2);
}

void Pickle::WriteData(const char* data, int length) {
  WriteInt(length);
  WriteBytes(data, length);
}

void Pickle::WriteBytes(const void* data, int length) {
  CHECK_GE(length, 0);
  WriteBytesCommon(data, static_cast<size_t>(length));
}

void Pickle::Reserve(size_t length) {
  CHECK_LE(length, kMaxPayloadSize);
  const size_t needed = write_offset_ + AlignField(length);
  if (needed > capacity_after_header_)
    Resize(capacity_after_header_ * 2 + needed);
}

bool Pickle::WriteAttachment(scoped_refptr<Attachment> attachment) {
  return false;
}

bool Pickle::ReadAttachment(PickleIterator* iter,
                            scoped_refptr<Attachment>* attachment) const {
  return false;
}

bool Pickle::HasAttachments() const {
  return false;
}

// static
bool Pickle::PeekNext(size_t header_size,
                      const char* start,
                      const char* end,
                      size_t* pickle_size) {
  if (!start || end < start)
    return false;
  const size_t length = static_cast<size_t>(end - start);
  if (length < sizeof(uint32_t) || length < header_size)
    return false;
  const size_t payload_size = ReadPayloadSize(start);
  if (header_size > std::numeric_limits<size_t>::max() - payload_size)
    *pickle_size = std::numeric_limits<size_t>::max();
  else
    *pickle_size = header_size + payload_size;
  return true;
}

// static
const char* Pickle::FindNext(size_t header_size,
                             const char* start,
                             const char* end) {
  size_t pickle_size = 0;
  if (!PeekNext(header_size, start, end, &pickle_size))
    return nullptr;
  if (pickle_size > static_cast<size_t>(end - start))
    return nullptr;
  return start + pickle_size;
}

void Pickle::Resize(size_t new_capacity) {
  CHECK_NE(capacity_after_header_, kCapacityReadOnly);
  new_capacity = AlignUp(new_capacity, kPayloadUnit);
  void* p = realloc(header_, header_size_ + new_capacity);
  CHECK(p);
  header_ = static_cast<char*>(p);
  capacity_after_header_ = new_capacity;
}

void Pickle::WriteBytesCommon(const void* data, size_t length) {
  void* destination = ClaimUninitializedBytesInternal(length);
  if (length > 0)
    memcpy(destination, data, length);
}

void* Pickle::ClaimUninitializedBytesInternal(size_t length) {
  // A view's bytes belong to someone else; without this a write that fits
  // the view's nominal capacity would land in them.
  CHECK_NE(capacity_after_header_, kCapacityReadOnly);
  CHECK_LE(length, kMaxPayloadSize);
  const size_t field_size = AlignField(length);
  const size_t new_size = write_offset_ + field_size;
  CHECK_LE(new_size, kMaxPayloadSize);

  if (new_size > capacity_after_header_) {
    // Doubling, then above a page keeping header, capacity and the
    // allocator's bookkeeping within whole pages.
    size_t new_capacity = capacity_after_header_ * 2;
    if (new_capacity > kCapacityAlignment)
      new_capacity = AlignUp(new_capacity, kCapacityAlignment) - kPayloadUnit;
    Resize(std::max(new_capacity, new_size));
  }

  char* p = header_ + header_size_ + write_offset_;
  CHECK(p);
  memset(p, 0, field_size);
  SetPayloadSize(new_size);
  write_offset_ = new_size;
  return p;
}

void Pickle::SetPayloadSize(size_t payload_size) {
  const uint32_t size = static_cast<uint32_t>(payload_size);
  memcpy(header_, &size, sizeof(size));
}

}  // namespace base
