// Pickle: a growable binary message, and PickleIterator, its reader.
//
// A pickle is a header whose first field is the unsigned 32-bit payload
// size, then the payload: fields written one after another, each padded
// with zero bytes to a multiple of 4. Values are in host byte order.
//
//   base::Pickle pickle;
//   pickle.WriteInt(1);
//   pickle.WriteString("ab");        // 0c000000 01000000 02000000 61620000
//
//   base::PickleIterator iter(pickle);
//   int number;
//   std::string text;
//   if (!iter.ReadInt(&number) || !iter.ReadString(&text))
//     return false;                  // short or corrupt: nothing was read
//
// Fields are read back in the order written. Reads never go outside the
// payload: a truncated, negative or oversized field makes the read, and
// every read after it, return false. Writers fail only through fatal checks
// (a read-only view written to, a message beyond 4 GiB, a failed
// allocation).
//
// Pickle(data, size) is a read-only view over bytes received from elsewhere,
// which must outlive it; a view whose sizes do not add up is invalid
// (data() is null) and every read of it fails.
#ifndef BASE_PICKLE_H_
#define BASE_PICKLE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

class Pickle;

class PickleIterator {
 public:
  // Starts at the beginning of the payload.
  explicit PickleIterator(const Pickle& pickle);

  // Each read needs at least its value's own size of unread bytes (a bool
  // reads the first byte of its 4-byte field) and then moves past the
  // padded field.
  [[nodiscard]] bool ReadBool(bool* result);
  [[nodiscard]] bool ReadInt(int* result);
  [[nodiscard]] bool ReadLong(long* result);
  [[nodiscard]] bool ReadUInt16(uint16_t* result);
  [[nodiscard]] bool ReadUInt32(uint32_t* result);
  [[nodiscard]] bool ReadInt64(int64_t* result);
  [[nodiscard]] bool ReadUInt64(uint64_t* result);
  [[nodiscard]] bool ReadFloat(float* result);
  [[nodiscard]] bool ReadDouble(double* result);

  // A signed 32-bit length, then that many bytes: copied, or viewed in
  // place (the view lives as long as the pickle's memory).
  [[nodiscard]] bool ReadString(std::string* result);
  [[nodiscard]] bool ReadStringPiece(StringPiece* result);
  // A signed 32-bit length in 16-bit units, then the units. The in-place
  // view needs a pickle whose memory is 2-byte aligned (every owned pickle
  // is).
  [[nodiscard]] bool ReadString16(string16* result);
  [[nodiscard]] bool ReadStringPiece16(StringPiece16* result);

  // A signed 32-bit length, then that many bytes viewed in place. *data and
  // *length are null and 0 until the length is read.
  [[nodiscard]] bool ReadData(const char** data, int* length);
  // The next `length` bytes in place, no length field.
  [[nodiscard]] bool ReadBytes(const char** data, int length);

 private:
  // Moves past a field of `size` bytes and its padding, or to the end when
  // fewer bytes are left.
  void Advance(size_t size);

  // A fixed-size value: needs sizeof(Type) unread bytes.
  template <typename Type>
  bool ReadBuiltinType(Type* result);

  // The next `num_bytes` bytes (0 or more, all unread) and a step past
  // them; null, with the read index at the end, when they are not there.
  const char* GetReadPointerAndAdvance(int num_bytes);

  // The payload: header + header size.
  const char* payload_;
  size_t read_index_;
  // The payload size, 0 for an invalid pickle.
  size_t end_index_;
};

class Pickle {
 public:
  // Something carried beside a pickle's bytes. This system carries none: the
  // attachment hooks below all refuse.
  class Attachment : public RefCountedThreadSafe<Attachment> {
   public:
    Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

   protected:
    friend class RefCountedThreadSafe<Attachment>;
    virtual ~Attachment();
  };

  // The plain 4-byte header and 64 bytes of payload capacity.
  Pickle();
  // A custom header of `header_size` bytes (at least 4, rounded up to a
  // multiple of 4) whose fields after the payload size the caller fills
  // through headerT().
  explicit Pickle(int header_size);
  // A read-only view over `data_len` bytes at `data`, which must outlive
  // it. The header size is what remains after the payload size that the
  // data declares; it must be a multiple of 4, else the view is invalid.
  Pickle(const char* data, size_t data_len);
  // Copies own their bytes, also those of a read-only view; the copy of an
  // invalid view is invalid.
  Pickle(const Pickle& other);
  Pickle& operator=(const Pickle& other);
  virtual ~Pickle();

  // The serialised pickle: header and payload, size() bytes. Null for an
  // invalid view.
  const void* data() const { return header_; }
  size_t size() const { return header_size_ + payload_size(); }
  size_t header_size() const { return header_size_; }
  size_t payload_size() const;
  const char* payload() const { return header_ + header_size_; }
  const char* end_of_payload() const { return payload() + payload_size(); }

  // The custom header, for pickles built with a header size of sizeof(T).
  template <class T>
  T* headerT() {
    return reinterpret_cast<T*>(header_);
  }
  template <class T>
  const T* headerT() const {
    return reinterpret_cast<const T*>(header_);
  }

  // Header size plus capacity; 0 for a read-only view.
  size_t GetTotalAllocatedSize() const;

  void WriteBool(bool value) { WriteInt(value ? 1 : 0); }
  void WriteInt(int value) { WritePOD(value); }
  void WriteLong(long value) { WritePOD(static_cast<int64_t>(value)); }
  void WriteUInt16(uint16_t value) { WritePOD(value); }
  void WriteUInt32(uint32_t value) { WritePOD(value); }
  void WriteInt64(int64_t value) { WritePOD(value); }
  void WriteUInt64(uint64_t value) { WritePOD(value); }
  void WriteFloat(float value) { WritePOD(value); }
  void WriteDouble(double value) { WritePOD(value); }

  // A signed 32-bit length, then the bytes (for 16-bit text the length
  // counts units). A text too long for that length is a fatal check.
  void WriteString(StringPiece value);
  void WriteString16(StringPiece16 value);
  void WriteData(const char* data, int length);
  // Raw bytes, no length; `length` must not be negative.
  void WriteBytes(const void* data, int length);

  // Exactly N bytes of `data`, padded to 4.
  template <size_t N>
  void WriteBytesStatic(const void* data) {
    WriteBytesCommon(data, N);
  }

  // Makes room for `length` more bytes of fields at once: when they do not
  // fit, the capacity becomes twice the old one plus what is needed.
  void Reserve(size_t length);

  // Attachments are not supported: these return false.
  virtual bool WriteAttachment(scoped_refptr<Attachment> attachment);
  virtual bool ReadAttachment(PickleIterator* iter,
                              scoped_refptr<Attachment>* attachment) const;
  virtual bool HasAttachments() const;

  // The total size of the pickle that starts at `start`, with a header of
  // `header_size` bytes, when its header lies within [start, end); the size
  // saturates instead of overflowing. The rest need not be there.
  [[nodiscard]] static bool PeekNext(size_t header_size,
                                     const char* start,
                                     const char* end,
                                     size_t* pickle_size);
  // The end of the complete pickle that starts at `start`, or null when
  // [start, end) does not hold all of it.
  static const char* FindNext(size_t header_size,
                              const char* start,
                              const char* end);

  // The capacity unit, and the size above which growth keeps the whole
  // allocation close to a multiple of the page size.
  static constexpr size_t kPayloadUnit = 64;
  static constexpr size_t kCapacityReadOnly = static_cast<size_t>(-1);

 private:
  friend class PickleIterator;

  static constexpr size_t kCapacityAlignment = 4096;

  // Sets the payload capacity to `new_capacity` rounded up to kPayloadUnit.
  void Resize(size_t new_capacity);

  template <typename T>
  void WritePOD(const T& data) {
    WriteBytesStatic<sizeof(data)>(&data);
  }
  void WriteBytesCommon(const void* data, size_t length);

  // Appends a zero-filled field of `length` bytes (padded to 4) and returns
  // it for the caller to fill.
  void* ClaimUninitializedBytesInternal(size_t length);

  void SetPayloadSize(size_t payload_size);

  // The header followed by the payload; null for an invalid view.
  char* header_;
  size_t header_size_;
  size_t capacity_after_header_;
  // Where the next field goes; equal to the payload size after each write.
  size_t write_offset_;
};

}  // namespace base

#endif  // BASE_PICKLE_H_
