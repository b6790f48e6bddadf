/*
 * Pins down the byte layout that Pickle writes and the way PickleIterator reads it back. Some
 * tests write fields to an owned pickle and compare its raw bytes or read the fields again in the
 * order written; others wrap hand-made bytes in a read-only view to see which headers and lengths
 * are accepted. The expected bytes are little-endian and start with a 4-byte payload size,
 * followed by fields padded to four bytes. An iterator carries its position from read to read, so
 * a failed read usually decides what the later ones return.
 */
#include "base/pickle.h"

#include <stdint.h>
#include <string.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies header and payload together, since size() counts both, so a comparison also covers the
// size field.
Bytes BytesOf(const Pickle& pickle) {
  const auto* data = static_cast<const uint8_t*>(pickle.data());
  return Bytes(data, data + pickle.size());
}

std::string StringOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(PickleTest, NewPickleAndFirstFieldsLayout) {
  Pickle pickle;
  EXPECT_EQ(Bytes({0, 0, 0, 0}), BytesOf(pickle));
  EXPECT_EQ(4u, pickle.header_size());
  // 4 bytes of header plus 64 bytes of payload capacity, present before anything is written.
  EXPECT_EQ(68u, pickle.GetTotalAllocatedSize());

  pickle.WriteInt(1);
  pickle.WriteString("ab");
  // The payload size is 12: 4 for the int, 4 for the string's length and 4 for its padded text.
  // The length field itself holds 2, the count without padding.
  EXPECT_EQ(Bytes({0x0c, 0, 0, 0,  //
                   0x01, 0, 0, 0,  //
                   0x02, 0, 0, 0,  //
                   'a', 'b', 0, 0}),
            BytesOf(pickle));
}

// Writes one field per case into a fresh pickle, so the bytes after the header belong to that
// field alone, padding included. The padding is expected to be zeros.
TEST(PickleTest, FieldEncodingsArePaddedToFourBytes) {
  struct {
    const char* name;
    std::function<void(Pickle*)> write;
    Bytes payload;
  } kCases[] = {
      {"bool true", [](Pickle* p) { p->WriteBool(true); }, {1, 0, 0, 0}},
      {"bool false", [](Pickle* p) { p->WriteBool(false); }, {0, 0, 0, 0}},
      {"int", [](Pickle* p) { p->WriteInt(-2); }, {0xfe, 0xff, 0xff, 0xff}},
      {"uint16", [](Pickle* p) { p->WriteUInt16(0x1234); }, {0x34, 0x12, 0, 0}},
      {"uint32",
       [](Pickle* p) { p->WriteUInt32(0xA1B2C3D4); },
       {0xd4, 0xc3, 0xb2, 0xa1}},
      {"float", [](Pickle* p) { p->WriteFloat(1.0f); }, {0, 0, 0x80, 0x3f}},
      {"long", [](Pickle* p) { p->WriteLong(-1); }, Bytes(8, 0xff)},
      {"int64",
       [](Pickle* p) { p->WriteInt64(0x0102030405060708); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"uint64",
       [](Pickle* p) { p->WriteUInt64(0x8000000000000001); },
       {1, 0, 0, 0, 0, 0, 0, 0x80}},
      {"double",
       [](Pickle* p) { p->WriteDouble(1.0); },
       {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"string",
       [](Pickle* p) { p->WriteString("abcde"); },
       {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
      {"empty string", [](Pickle* p) { p->WriteString(""); }, {0, 0, 0, 0}},
      {"string16",
       [](Pickle* p) { p->WriteString16(u"xyz"); },
       {3, 0, 0, 0, 'x', 0, 'y', 0, 'z', 0, 0, 0}},
      {"data",
       [](Pickle* p) { p->WriteData("\x01\x02", 2); },
       {2, 0, 0, 0, 1, 2, 0, 0}},
      {"raw bytes",
       [](Pickle* p) { p->WriteBytes("abcd", 4); },
       {'a', 'b', 'c', 'd'}},
      {"raw bytes padded",
       [](Pickle* p) { p->WriteBytes("abcde", 5); },
       {'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
      {"static 2",
       [](Pickle* p) { p->WriteBytesStatic<2>("\x09\x08"); },
       {9, 8, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Pickle pickle;
    c.write(&pickle);
    const Bytes bytes = BytesOf(pickle);
    // Has to stop the test on a mismatch, because the slices below step 4 bytes into the vector
    // and would leave a shorter one.
    ASSERT_EQ(4 + c.payload.size(), bytes.size());
    // One byte is enough for the expected size because the payloads in the table are far below 256
    // bytes; "abcde" gives 4 + 5 + 3 = 12.
    EXPECT_EQ(Bytes({static_cast<uint8_t>(c.payload.size()), 0, 0, 0}),
              Bytes(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(c.payload, Bytes(bytes.begin() + 4, bytes.end()));
  }
}

TEST(PickleTest, ReadsBackEveryFieldInOrder) {
  Pickle pickle;
  pickle.WriteBool(true);
  pickle.WriteInt(-7);
  // The lowest long has just its top bit set, so a write that kept only the low half would read
  // back as 0.
  pickle.WriteLong(std::numeric_limits<long>::min());
  pickle.WriteUInt16(0xBEEF);
  pickle.WriteUInt32(0xFFFFFFFF);
  pickle.WriteInt64(-3);
  pickle.WriteUInt64(0xFFFFFFFFFFFFFFFF);
  pickle.WriteFloat(0.5f);
  pickle.WriteDouble(-0.25);
  pickle.WriteString("text");
  pickle.WriteString("view");
  pickle.WriteString16(u"wide");
  pickle.WriteString16(u"w2");
  // The explicit length of 5 carries the text past its embedded NUL; a length found by strlen
  // would be 2.
  pickle.WriteData("da\0ta", 5);
  pickle.WriteBytes("raw", 3);

  PickleIterator iter(pickle);
  bool b = false;
  int i = 0;
  long l = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  std::string s;
  StringPiece piece;
  string16 s16;
  StringPiece16 piece16;
  const char* data = nullptr;
  int length = 0;
  ASSERT_TRUE(iter.ReadBool(&b));
  EXPECT_TRUE(b);
  ASSERT_TRUE(iter.ReadInt(&i));
  EXPECT_EQ(-7, i);
  ASSERT_TRUE(iter.ReadLong(&l));
  EXPECT_EQ(std::numeric_limits<long>::min(), l);
  ASSERT_TRUE(iter.ReadUInt16(&u16));
  EXPECT_EQ(0xBEEF, u16);
  ASSERT_TRUE(iter.ReadUInt32(&u32));
  EXPECT_EQ(0xFFFFFFFFu, u32);
  ASSERT_TRUE(iter.ReadInt64(&i64));
  EXPECT_EQ(-3, i64);
  ASSERT_TRUE(iter.ReadUInt64(&u64));
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFu, u64);
  ASSERT_TRUE(iter.ReadFloat(&f));
  EXPECT_EQ(0.5f, f);
  ASSERT_TRUE(iter.ReadDouble(&d));
  EXPECT_EQ(-0.25, d);
  ASSERT_TRUE(iter.ReadString(&s));
  EXPECT_EQ("text", s);
  ASSERT_TRUE(iter.ReadStringPiece(&piece));
  EXPECT_EQ("view", piece);
  // The view points into the pickle.
  EXPECT_GE(piece.data(), pickle.payload());
  EXPECT_LT(piece.data(), pickle.end_of_payload());
  ASSERT_TRUE(iter.ReadString16(&s16));
  EXPECT_EQ(u"wide", s16);
  ASSERT_TRUE(iter.ReadStringPiece16(&piece16));
  EXPECT_EQ(u"w2", piece16);
  ASSERT_TRUE(iter.ReadData(&data, &length));
  EXPECT_EQ(std::string("da\0ta", 5), std::string(data, length));
  // Raw bytes are stored without a length field, so the reader has to know the count of 3 by
  // itself.
  ASSERT_TRUE(iter.ReadBytes(&data, 3));
  EXPECT_EQ("raw", std::string(data, 3));

  // The end: nothing more, not even a bool.
  EXPECT_FALSE(iter.ReadBool(&b));
  // Reading no bytes still succeeds at the end of a valid pickle. The same read fails on an
  // invalid view, which is how ReadOnlyViewHeaderRules tells the two apart.
  ASSERT_TRUE(iter.ReadBytes(&data, 0));
}

// A read-only view over a copy of `bytes` that the test keeps alive.
class ViewFixture {
 public:
  explicit ViewFixture(const Bytes& bytes)
      : storage_(bytes.begin(), bytes.end()),
        pickle_(storage_.data(), storage_.size()) {}
  const Pickle& pickle() const { return pickle_; }

 private:
  // Must stay declared before pickle_: members are built in declaration order, and pickle_ is
  // given a pointer into this string.
  std::string storage_;
  Pickle pickle_;
};

// The header size of a view is not stored but worked out as the data size minus the declared
// payload size. Eight bytes that declare 0 have an 8-byte header; eight that declare 5 leave 3,
// too few for the size field itself, and the view is refused. A declared size above the data size
// must be caught before the subtraction can wrap.
TEST(PickleTest, ReadOnlyViewHeaderRules) {
  struct {
    const char* name;
    Bytes bytes;
    bool valid;
    size_t header_size;
  } kCases[] = {
      {"plain header, one field", {4, 0, 0, 0, 7, 0, 0, 0}, true, 4},
      {"custom 8-byte header", {0, 0, 0, 0, 9, 9, 9, 9}, true, 8},
      {"header of 3 bytes", {5, 0, 0, 0, 7, 0, 0, 0}, false, 0},
      {"payload larger than the data", {9, 0, 0, 0, 7, 0, 0, 0}, false, 0},
      {"payload size wraps", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, false, 0},
      {"plain header, no fields", {0, 0, 0, 0}, true, 4},
      {"shorter than the size field", {0, 0, 0}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ViewFixture view(c.bytes);
    const Pickle& pickle = view.pickle();
    EXPECT_EQ(c.valid, pickle.data() != nullptr);
    EXPECT_EQ(c.header_size, pickle.header_size());
    // A view borrows its bytes, so it reports no allocation whether or not the header was
    // accepted.
    EXPECT_EQ(0u, pickle.GetTotalAllocatedSize());
    if (!c.valid) {
      EXPECT_EQ(0u, pickle.payload_size());
      EXPECT_EQ(0u, pickle.size());
      // Every read fails, even one of no bytes.
      PickleIterator iter(pickle);
      int i;
      bool b;
      std::string s;
      const char* data;
      EXPECT_FALSE(iter.ReadBool(&b));
      EXPECT_FALSE(iter.ReadInt(&i));
      EXPECT_FALSE(iter.ReadString(&s));
      EXPECT_FALSE(iter.ReadBytes(&data, 0));
    }
  }

  ViewFixture one_field({4, 0, 0, 0, 7, 0, 0, 0});
  PickleIterator iter(one_field.pickle());
  int value = 0;
  ASSERT_TRUE(iter.ReadInt(&value));
  EXPECT_EQ(7, value);
  EXPECT_FALSE(iter.ReadInt(&value));
}

TEST(PickleTest, FailedReadsStopAtTheEnd) {
  // A read needs its own size, not the padded size: six payload bytes hold
  // an int and then a 16-bit value, but no second int.
  ViewFixture six({6, 0, 0, 0, 1, 0, 0, 0, 2, 0});
  {
    PickleIterator iter(six.pickle());
    int i;
    uint16_t u16;
    ASSERT_TRUE(iter.ReadInt(&i));
    // The value takes the last 2 bytes, while its padded size would be 4, so the iterator has to
    // stop at the end and not step beyond it.
    ASSERT_TRUE(iter.ReadUInt16(&u16));
    EXPECT_EQ(2, u16);
    EXPECT_FALSE(iter.ReadUInt16(&u16));
  }
  {
    PickleIterator iter(six.pickle());
    int i;
    int64_t i64;
    EXPECT_FALSE(iter.ReadInt64(&i64));  // needs 8 of the 6
    EXPECT_FALSE(iter.ReadInt(&i));      // the failure moved to the end
  }

  Pickle pickle;
  pickle.WriteInt(1);
  PickleIterator iter(pickle);
  int i;
  std::string s;
  ASSERT_TRUE(iter.ReadInt(&i));
  EXPECT_FALSE(iter.ReadInt(&i));
  EXPECT_FALSE(iter.ReadString(&s));
}

TEST(PickleTest, BadLengthFields) {
  // After the length field 4 bytes remain, so 5 is the smallest length that is too large. The
  // largest int cannot be rounded up to a multiple of four without overflowing, so it has to be
  // refused before such a step.
  const int kLengths[] = {-1, std::numeric_limits<int>::min(), 5, 1 << 30,
                          std::numeric_limits<int>::max()};
  for (int bad_length : kLengths) {
    SCOPED_TRACE(bad_length);
    // A length field that claims more than is there (or a negative one),
    // then a good int.
    Pickle pickle;
    // Written as a plain int, which has the same layout as the length field in front of a string
    // or data.
    pickle.WriteInt(bad_length);
    pickle.WriteInt(42);

    std::string s;
    StringPiece piece;
    const char* data = nullptr;
    int length = 0;
    int after = 0;
    {
      PickleIterator iter(pickle);
      EXPECT_FALSE(iter.ReadString(&s));
      EXPECT_FALSE(iter.ReadInt(&after));
    }
    {
      PickleIterator iter(pickle);
      EXPECT_FALSE(iter.ReadStringPiece(&piece));
      EXPECT_FALSE(iter.ReadInt(&after));
    }
    {
      PickleIterator iter(pickle);
      EXPECT_FALSE(iter.ReadData(&data, &length));
      EXPECT_EQ(nullptr, data);
      // The length is handed out even though the read fails, so a caller must look at the result
      // before using it.
      EXPECT_EQ(bad_length, length);
      EXPECT_FALSE(iter.ReadInt(&after));
    }
    {
      PickleIterator iter(pickle);
      ASSERT_TRUE(iter.ReadInt(&length));
      // Here the bad length comes from the caller and not from the pickle, and it is refused in
      // the same way.
      EXPECT_FALSE(iter.ReadBytes(&data, length));
    }
  }
}

// The stored length counts 16-bit units, so the byte count is twice as large. 1 << 30 doubles to
// 2147483648, one more than the largest int, and is therefore the smallest length that cannot be
// doubled.
TEST(PickleTest, String16LengthsRefusedBeforeDoubling) {
  string16 s16;
  StringPiece16 piece16;
  int after = 0;
  // Negative or too large to double: refused with the read index just
  // after the length, so the next field still reads.
  for (int bad_length : {-1, (1 << 30), std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(bad_length);
    Pickle pickle;
    pickle.WriteInt(bad_length);
    pickle.WriteInt(42);
    PickleIterator iter(pickle);
    EXPECT_FALSE(iter.ReadString16(&s16));
    ASSERT_TRUE(iter.ReadInt(&after));
    EXPECT_EQ(42, after);
    PickleIterator piece_iter(pickle);
    EXPECT_FALSE(piece_iter.ReadStringPiece16(&piece16));
    ASSERT_TRUE(piece_iter.ReadInt(&after));
  }
  // A length that doubles fine but is not there moves to the end.
  Pickle pickle;
  // Three units need 6 bytes, but just the 4 of the next int are left.
  pickle.WriteInt(3);
  pickle.WriteInt(42);
  PickleIterator iter(pickle);
  EXPECT_FALSE(iter.ReadString16(&s16));
  EXPECT_FALSE(iter.ReadInt(&after));
}

TEST(PickleTest, BoolReadsItsFirstByte) {
  // The first byte is 2 and not 1, so a nonzero byte other than the one WriteBool produces also
  // counts as true. The read uses up the whole 4-byte field, which is why a second one fails.
  ViewFixture view({4, 0, 0, 0, 2, 0, 0, 0});
  PickleIterator iter(view.pickle());
  bool value = false;
  ASSERT_TRUE(iter.ReadBool(&value));
  EXPECT_TRUE(value);
  EXPECT_FALSE(iter.ReadBool(&value));
}

TEST(PickleTest, CapacityGrowth) {
  Pickle pickle;
  std::vector<size_t> capacities;
  for (int i = 0; i < 4000; ++i) {
    pickle.WriteInt(i);
    // Leaves out the 4-byte header, so the list holds payload capacities.
    const size_t capacity = pickle.GetTotalAllocatedSize() - 4;
    if (capacities.empty() || capacities.back() != capacity)
      capacities.push_back(capacity);
  }
  // Capacities double up to 4096. The two after that lie 64 below a multiple of 4096: 8192 - 64 =
  // 8128 and 16384 - 64 = 16320. The 4000 ints take 16000 bytes, so the last one is enough.
  EXPECT_THAT(capacities, ::testing::ElementsAre(64, 128, 256, 512, 1024, 2048,
                                                 4096, 8128, 16320));

  // A field larger than doubling gives takes exactly what it needs,
  // rounded to the unit.
  Pickle big;
  const std::string text(1000, 'x');
  big.WriteString(text);
  // The field needs 4 + 1000 = 1004 bytes, more than the 128 that doubling gives, and 1004 rounded
  // up to a multiple of 64 is 1024.
  EXPECT_EQ(4u + 1024u, big.GetTotalAllocatedSize());

  // Reserve: twice the capacity plus the needed size.
  Pickle reserved;
  reserved.WriteInt(0);
  reserved.Reserve(100);  // 4 + 100 needed > 64: 2 * 64 + 104 = 232 -> 256
  EXPECT_EQ(4u + 256u, reserved.GetTotalAllocatedSize());
  reserved.Reserve(10);  // fits
  EXPECT_EQ(4u + 256u, reserved.GetTotalAllocatedSize());
  // Reserving changes the capacity alone; the payload is still the one int.
  EXPECT_EQ(4u, reserved.payload_size());
}

// The pickle keeps its payload size in the first four bytes of the header, so a custom header's
// own fields have to follow that member.
struct CustomHeader {
  uint32_t payload_size;
  uint32_t tag;
};

TEST(PickleTest, CustomHeader) {
  // A header size is rounded up to a multiple of four, here from 6 to 8, and the payload capacity
  // comes on top of it.
  Pickle rounded(6);
  EXPECT_EQ(8u, rounded.header_size());
  EXPECT_EQ(8u + 64u, rounded.GetTotalAllocatedSize());

  Pickle pickle(sizeof(CustomHeader));
  pickle.headerT<CustomHeader>()->tag = 0xCAFE;
  pickle.WriteInt(5);
  EXPECT_EQ(4u, pickle.headerT<CustomHeader>()->payload_size);
  EXPECT_EQ(0xCAFEu, pickle.headerT<CustomHeader>()->tag);
  EXPECT_EQ(12u, pickle.size());

  // A view of its bytes finds the same header size.
  Pickle view(static_cast<const char*>(pickle.data()), pickle.size());
  // 12 bytes in all minus the declared 4 of payload leaves a header of 8, so the view needs no
  // hint about the custom header.
  EXPECT_EQ(8u, view.header_size());
  PickleIterator iter(view);
  int value = 0;
  ASSERT_TRUE(iter.ReadInt(&value));
  EXPECT_EQ(5, value);
}

TEST(PickleTest, PeekAndFindNext) {
  Pickle first;
  first.WriteString("one");
  Pickle second;
  second.WriteInt(2);
  second.WriteInt(3);
  // Two pickles of 12 bytes each stand back to back, with the last 2 bytes of the second cut off,
  // which makes 22.
  std::string buffer =
      std::string(static_cast<const char*>(first.data()), first.size()) +
      std::string(static_cast<const char*>(second.data()), second.size() - 2);
  const char* start = buffer.data();
  const char* end = start + buffer.size();

  const char* next = Pickle::FindNext(4, start, end);
  ASSERT_EQ(start + first.size(), next);
  // FindNext() wants the whole pickle in the range and 10 of its 12 bytes are there. PeekNext()
  // below accepts the same range because the header is complete.
  EXPECT_EQ(nullptr, Pickle::FindNext(4, next, end));
  size_t size = 0;
  ASSERT_TRUE(Pickle::PeekNext(4, next, end, &size));
  EXPECT_EQ(second.size(), size);

  EXPECT_FALSE(Pickle::PeekNext(4, start, start + 3, &size));
  // Six bytes would hold the size field, but the 8-byte header asked for has to be there in full.
  EXPECT_FALSE(Pickle::PeekNext(8, start, start + 6, &size));
  EXPECT_EQ(nullptr, Pickle::FindNext(4, start, start));

  // Only the header need be there: the size is what it declares.
  const char kLargest[] = {'\xff', '\xff', '\xff', '\xff'};
  ASSERT_TRUE(Pickle::PeekNext(4, kLargest, kLargest + 4, &size));
  // The sum is 0x100000003, which needs a 64-bit size_t; in 32 bits it would wrap to 3 and look
  // like a tiny pickle.
  EXPECT_EQ(size_t{4} + 0xFFFFFFFFu, size);
  EXPECT_EQ(nullptr, Pickle::FindNext(4, kLargest, kLargest + 4));
}

TEST(PickleTest, CopiesOwnTheirBytes) {
  Pickle original;
  original.WriteString("abc");
  Pickle copy(original);
  EXPECT_EQ(BytesOf(original), BytesOf(copy));
  copy.WriteInt(1);
  EXPECT_EQ(8u, original.payload_size());
  EXPECT_EQ(12u, copy.payload_size());

  // Starts with an 8-byte header to show that assignment takes over the header size of the source
  // as well.
  Pickle assigned(8);
  assigned = original;
  EXPECT_EQ(4u, assigned.header_size());
  EXPECT_EQ(BytesOf(original), BytesOf(assigned));
  // A second name for the same object makes the next line a self-assignment, which must keep the
  // bytes.
  const Pickle& same = assigned;
  assigned = same;
  EXPECT_EQ(BytesOf(original), BytesOf(assigned));
}

TEST(PickleTest, CopyOfAViewAppendsAfterItsPayload) {
  ViewFixture view({4, 0, 0, 0, 7, 0, 0, 0});
  Pickle copy(view.pickle());
  EXPECT_NE(0u, copy.GetTotalAllocatedSize());
  // The copy has to carry on writing after the 4 bytes it took over; starting at 0 would replace
  // the 7.
  copy.WriteInt(8);
  PickleIterator iter(copy);
  int first = 0;
  int second = 0;
  ASSERT_TRUE(iter.ReadInt(&first));
  ASSERT_TRUE(iter.ReadInt(&second));
  EXPECT_EQ(7, first);
  EXPECT_EQ(8, second);

  // The 99 must vanish: assignment replaces the old payload, so the result equals the copy made
  // above.
  Pickle assigned;
  assigned.WriteInt(99);
  assigned = view.pickle();
  assigned.WriteInt(8);
  EXPECT_EQ(BytesOf(copy), BytesOf(assigned));

  // A view assigned from an owned pickle owns its bytes afterwards; the
  // viewed memory is left as it was.
  Bytes bytes = {4, 0, 0, 0, 1, 0, 0, 0};
  std::string storage = StringOf(bytes);
  Pickle target(storage.data(), storage.size());
  target = copy;
  target.WriteInt(9);
  EXPECT_EQ(StringOf(bytes), storage);
  // The copy brought 7 and 8, and the 9 makes three ints.
  EXPECT_EQ(12u, target.payload_size());
}

TEST(PickleTest, CopyOfAnInvalidViewIsInvalid) {
  // Eight bytes that declare 5 leave a 3-byte header. The copy has to stay invalid and not turn
  // into an empty pickle that reads as valid.
  ViewFixture invalid({5, 0, 0, 0, 0, 0, 0, 0});
  Pickle copy(invalid.pickle());
  EXPECT_EQ(nullptr, copy.data());
  EXPECT_EQ(0u, copy.size());
  int value;
  PickleIterator iter(copy);
  EXPECT_FALSE(iter.ReadInt(&value));

  // Has content of its own first, so the assignment has to drop it to become invalid.
  Pickle assigned;
  assigned.WriteInt(1);
  assigned = invalid.pickle();
  EXPECT_EQ(nullptr, assigned.data());
}

TEST(PickleTest, AttachmentsAreRefused) {
  Pickle pickle;
  EXPECT_FALSE(pickle.WriteAttachment(nullptr));
  EXPECT_FALSE(pickle.HasAttachments());
  PickleIterator iter(pickle);
  scoped_refptr<Pickle::Attachment> attachment;
  EXPECT_FALSE(pickle.ReadAttachment(&iter, &attachment));
}

TEST(PickleDeathTest, WritingToAViewIsFatal) {
  const std::string storage = StringOf({4, 0, 0, 0, 7, 0, 0, 0});
  Pickle view(storage.data(), storage.size());
  // The expected text is the condition of the failed check, so renaming either identifier in it
  // breaks this test.
  EXPECT_DEATH(view.WriteInt(1), "capacity_after_header_ != kCapacityReadOnly");
  EXPECT_DEATH(view.WriteString("x"),
               "capacity_after_header_ != kCapacityReadOnly");
}

TEST(PickleDeathTest, NegativeByteCountIsFatal) {
  Pickle pickle;
  // As an unsigned size, -1 would become the largest value there is, so the count must be checked
  // before it is used.
  EXPECT_DEATH(pickle.WriteBytes("x", -1), "length >= 0");
}

}  // namespace
}  // namespace base
