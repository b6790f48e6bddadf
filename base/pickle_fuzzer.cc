// Two halves. First, a read-only pickle over arbitrary bytes, read with every
// kind of read in an order the input chooses: nothing may crash, and every
// pointer or view handed out must lie inside the payload (the bytes sit in an
// allocation of exactly their size, so AddressSanitizer catches any read
// beyond). Second, fields written as the input chooses must read back as
// written, in a pickle that grows field by field.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/pickle.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace {

// Hands out the input's bytes; zeros once they run out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  uint8_t Byte() {
    if (size_ == 0)
      return 0;
    --size_;
    return *data_++;
  }
  template <typename T>
  T Value() {
    // Zeroed first, so that when fewer than sizeof(T) bytes are left the missing ones stay 0: a
    // uint32_t read from the last bytes 34 12 is 0x1234 on a little-endian machine.
    T value{};
    const size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  std::string Text(size_t max_length) {
    // One input byte picks the length: with a maximum of 200, byte 250 gives 250 % 201 = 49. The
    // text is shorter still when fewer bytes are left.
    const size_t length = Byte() % (max_length + 1);
    const size_t n = length < size_ ? length : size_;
    std::string text(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

void CheckInside(const base::Pickle& pickle, const char* p, size_t length) {
  CHECK(p >= pickle.payload());
  // A length of 0 at the very end of the payload passes, as 0 <= 0; ReadBytes can return such a
  // pointer.
  CHECK(length <= static_cast<size_t>(pickle.end_of_payload() - p));
}

// Runs one iterator through the reads that the script names. A failed read does not end the loop,
// so later steps also try an iterator that has run out. Results are looked at only after a read
// succeeds, because a failed one may leave its output unset.
void ReadEverything(const base::Pickle& pickle, Input* script) {
  base::PickleIterator iter(pickle);
  for (int step = 0; step < 64 && !script->empty(); ++step) {
    bool b;
    int i;
    long l;
    uint16_t u16;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
    std::string s;
    base::StringPiece piece;
    base::string16 s16;
    base::StringPiece16 piece16;
    const char* data;
    int length;
    switch (script->Byte() % 15) {
      case 0:
        (void)iter.ReadBool(&b);
        break;
      case 1:
        (void)iter.ReadInt(&i);
        break;
      case 2:
        (void)iter.ReadLong(&l);
        break;
      case 3:
        (void)iter.ReadUInt16(&u16);
        break;
      case 4:
        (void)iter.ReadUInt32(&u32);
        break;
      case 5:
        (void)iter.ReadInt64(&i64);
        break;
      case 6:
        (void)iter.ReadUInt64(&u64);
        break;
      case 7:
        (void)iter.ReadFloat(&f);
        break;
      case 8:
        (void)iter.ReadDouble(&d);
        break;
      case 9:
        if (iter.ReadString(&s))
          CHECK_LE(s.size(), pickle.payload_size());
        break;
      case 10:
        if (iter.ReadStringPiece(&piece))
          CheckInside(pickle, piece.data(), piece.size());
        break;
      case 11:
        if (iter.ReadString16(&s16))
          CHECK_LE(s16.size() * 2, pickle.payload_size());
        break;
      case 12:
        if (iter.ReadStringPiece16(&piece16)) {
          CheckInside(pickle, reinterpret_cast<const char*>(piece16.data()),
                      piece16.size() * 2);
        }
        break;
      case 13:
        if (iter.ReadData(&data, &length))
          CheckInside(pickle, data, static_cast<size_t>(length));
        break;
      case 14: {
        // The signed type lets the script ask for negative lengths, which ReadBytes has to refuse,
        // so the cast to size_t below sees only 0 or more. A script that has run out gives length
        // 0, which succeeds on a valid pickle even at the end of its payload.
        length = script->Value<int16_t>();
        if (iter.ReadBytes(&data, length))
          CheckInside(pickle, data, static_cast<size_t>(length));
        break;
      }
    }
  }
}

// Writes the fields the input chooses, keeps a record of each, then reads them back in the same
// order. The payload stores no field types, so `fields` alone tells which read matches which
// bytes.
void WriteAndReadBack(Input* input) {
  // KIND_COUNT must stay last, as it is the modulus that maps a byte to a kind: byte 10 gives 10 %
  // 8 = 2, INT64. A new kind needs a case in both switches below.
  enum Kind : uint8_t {
    INT,
    UINT16,
    INT64,
    DOUBLE,
    BOOL,
    STRING,
    STRING16,
    DATA,
    KIND_COUNT
  };
  struct Field {
    Kind kind;
    uint64_t number;
    std::string text;
  };
  std::vector<Field> fields;
  base::Pickle pickle;
  while (!input->empty() && fields.size() < 256) {
    Field field{static_cast<Kind>(input->Byte() % KIND_COUNT), 0, ""};
    switch (field.kind) {
      case INT:
        field.number = input->Value<uint32_t>();
        pickle.WriteInt(static_cast<int>(field.number));
        break;
      case UINT16:
        field.number = input->Value<uint16_t>();
        pickle.WriteUInt16(static_cast<uint16_t>(field.number));
        break;
      case INT64:
        field.number = input->Value<uint64_t>();
        pickle.WriteInt64(static_cast<int64_t>(field.number));
        break;
      case DOUBLE:
        field.number = input->Value<uint64_t>();
        // No initialiser here: with one, the jumps to the later case labels would not compile.
        double d;
        memcpy(&d, &field.number, sizeof(d));
        pickle.WriteDouble(d);
        break;
      case BOOL:
        field.number = input->Byte() & 1;
        pickle.WriteBool(field.number != 0);
        break;
      case STRING:
      case DATA:
        field.text = input->Text(5000);
        if (field.kind == STRING)
          pickle.WriteString(field.text);
        else
          pickle.WriteData(field.text.data(),
                           static_cast<int>(field.text.size()));
        break;
      case STRING16:
        field.text = input->Text(200);
        // Drops an odd last byte, so 5 bytes become 4 and make 2 whole units.
        field.text.resize(field.text.size() & ~size_t{1});
        pickle.WriteString16(base::StringPiece16(
            reinterpret_cast<const base::char16*>(field.text.data()),
            field.text.size() / 2));
        break;
      case KIND_COUNT:
        break;
    }
    fields.push_back(std::move(field));
    CHECK_EQ(0u, pickle.payload_size() % 4);
    CHECK_GE(pickle.GetTotalAllocatedSize(), pickle.size());
  }

  // Read back from a copy of the bytes, as a receiver would.
  const std::string bytes(static_cast<const char*>(pickle.data()),
                          pickle.size());
  base::Pickle view(bytes.data(), bytes.size());
  // The view derives its header size as total minus declared payload. A lone INT gives 8 - 4 = 4,
  // a whole field, so the view is valid.
  CHECK(view.data());
  base::PickleIterator iter(view);
  for (const Field& field : fields) {
    switch (field.kind) {
      case INT: {
        int value;
        CHECK(iter.ReadInt(&value));
        CHECK_EQ(static_cast<int>(field.number), value);
        break;
      }
      case UINT16: {
        uint16_t value;
        CHECK(iter.ReadUInt16(&value));
        CHECK_EQ(field.number, value);
        break;
      }
      case INT64: {
        int64_t value;
        CHECK(iter.ReadInt64(&value));
        CHECK_EQ(static_cast<int64_t>(field.number), value);
        break;
      }
      case DOUBLE: {
        double value;
        CHECK(iter.ReadDouble(&value));
        // Compared as bits, since the input may form a NaN, which is not equal to itself.
        CHECK_EQ(0, memcmp(&value, &field.number, sizeof(value)));
        break;
      }
      case BOOL: {
        bool value;
        CHECK(iter.ReadBool(&value));
        CHECK_EQ(field.number != 0, value);
        break;
      }
      case STRING: {
        std::string value;
        CHECK(iter.ReadString(&value));
        CHECK_EQ(field.text, value);
        break;
      }
      case DATA: {
        const char* data;
        int length;
        CHECK(iter.ReadData(&data, &length));
        CHECK(field.text ==
              base::StringPiece(data, static_cast<size_t>(length)));
        break;
      }
      case STRING16: {
        base::string16 value;
        CHECK(iter.ReadString16(&value));
        CHECK_EQ(0, memcmp(value.data(), field.text.data(), field.text.size()));
        CHECK_EQ(field.text.size() / 2, value.size());
        break;
      }
      case KIND_COUNT:
        break;
    }
  }
  // The payload is a multiple of 4 bytes, so anything left over would be enough for an int;
  // failure here shows that the reads consumed it all.
  int past_end;
  CHECK(!iter.ReadInt(&past_end));
}

}  // namespace

// Splits the input into a length byte, a read script and the bytes of a pickle. With 10 bytes of
// which the first is 35, the script gets 35 % 32 = 3 bytes and the pickle the last 6.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte says how much of the input is the read script; the rest
  // is the pickle's bytes.
  const size_t script_length = std::min<size_t>(data[0] % 32, size - 1);
  const uint8_t* const script_data = data + 1;
  const uint8_t* const pickle_data = script_data + script_length;
  const size_t pickle_length = size - 1 - script_length;

  // An allocation of exactly the pickle's size, so that any read past it
  // lands outside.
  auto bytes = std::make_unique<char[]>(pickle_length);
  memcpy(bytes.get(), pickle_data, pickle_length);
  base::Pickle view(bytes.get(), pickle_length);
  Input script(script_data, script_length);
  ReadEverything(view, &script);

  // A copy owns its bytes and reads the same.
  base::Pickle copy(view);
  CHECK_EQ(view.size(), copy.size());
  // An invalid view and its copy both have null data and size 0, which leaves nothing to compare.
  if (view.data())
    CHECK_EQ(0, memcmp(view.data(), copy.data(), view.size()));
  Input script_again(script_data, script_length);
  ReadEverything(copy, &script_again);

  const char* const begin = bytes.get();
  const char* const end = begin + pickle_length;
  size_t pickle_size = 0;
  const char* next = base::Pickle::FindNext(4, begin, end);
  if (base::Pickle::PeekNext(4, begin, end, &pickle_size)) {
    // begin + pickle_size is formed only when FindNext succeeded, so a huge declared size never
    // makes a pointer past the buffer.
    CHECK(!next || next == begin + pickle_size);
    // FindNext may fail here only for an incomplete pickle: 10 bytes that declare a payload of 8
    // would need 12.
    CHECK(next || pickle_size > pickle_length);
  } else {
    CHECK(!next);
  }

  // The whole input is used again, first byte included, now to choose the fields to write.
  Input writes(data, size);
  WriteAndReadBack(&writes);
  return 0;
}
