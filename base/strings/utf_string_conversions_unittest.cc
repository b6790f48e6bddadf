/*
 * Checks the text conversions, the one-character read and write helpers beneath them, and the
 * ASCII, UTF-8 and truncation functions. Most tests walk a table of inputs with expected outputs,
 * tracing the current row in hexadecimal so that a failure names it. The UTF-8 decoder is also run
 * on random bytes against ReferenceDecode, a slow decoder kept simple enough to verify by reading.
 * Output strings often start with old content, so a function that appends where it should replace
 * is caught. The last test maps more than 2 GiB of address space and needs a 64-bit size_t.
 */
#include "base/strings/utf_string_conversions.h"

#include <sys/mman.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {
namespace {

// Renders units as hexadecimal so that failures show what went wrong.
template <typename String>
std::string Hex(const String& s) {
  std::string out;
  for (auto c : s) {
    // Room for a space, eight hex digits and the terminating NUL, which is the most one 32-bit
    // unit needs.
    char buf[16];
    // The unit becomes unsigned at its own width before it is widened. A signed char holding FF
    // would otherwise be sign-extended and print as FFFFFFFF.
    strings::snprintf(buf, sizeof(buf), "%s%X", out.empty() ? "" : " ",
                      static_cast<unsigned>(
                          static_cast<std::make_unsigned_t<decltype(c)>>(c)));
    out += buf;
  }
  return out;
}

TEST(UTFConversionTest, UTF8ToUTF16ReplacesEachMaximalIllFormedSubpart) {
  const char16 kR = 0xFFFD;
  // Some literals below are split because a hex escape takes in every hex digit that follows:
  // "\xFFb" would be read as one escape, not as the byte FF and the letter b. Lengths come from
  // strlen, so a row cannot hold an embedded NUL.
  struct {
    const char* utf8;
    string16 utf16;
    bool valid;
  } kCases[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"a\xC3\xA9", u"a\u00E9", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      // Non-characters pass the conversions.
      {"\xEF\xBF\xBE", u"\uFFFE", true},
      {"a\xFF"
       "b",
       {u'a', kR, u'b'},
       false},
      {"\x80", {kR}, false},
      // An encoded surrogate: ED admits only 80..9F next.
      {"\xED\xA0\x80", {kR, kR, kR}, false},
      // Overlong forms.
      {"\xC0\x80", {kR, kR}, false},
      {"\xE0\x80\x80", {kR, kR, kR}, false},
      {"\xF0\x80\x80\x80", {kR, kR, kR, kR}, false},
      // Beyond U+10FFFF, and five-byte forms.
      {"\xF4\x90\x80\x80", {kR, kR, kR, kR}, false},
      {"\xF8\x88\x80\x80\x80", {kR, kR, kR, kR, kR}, false},
      // Truncated sequences are one subpart each, at the end or not.
      {"\xE2\x82", {kR}, false},
      {"\xE2\x82"
       "A",
       {kR, u'A'},
       false},
      {"\xF0\x9F\x98", {kR}, false},
      {"\xF0\x9F\x98"
       "\xC3\xA9",
       {kR, 0xE9},
       false},
      {"\xC3", {kR}, false},
      // Long ASCII runs around a bad byte exercise the word-at-a-time copy.
      {"0123456789abcdef\xFF"
       "0123456789",
       u"0123456789abcdef\uFFFD0123456789", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Hex(std::string(c.utf8)));
    string16 out = u"stale";
    EXPECT_EQ(c.valid, UTF8ToUTF16(c.utf8, strlen(c.utf8), &out));
    EXPECT_EQ(Hex(c.utf16), Hex(out));
    EXPECT_EQ(c.utf16, UTF8ToUTF16(c.utf8));

    std::wstring wide;
    EXPECT_EQ(c.valid, UTF8ToWide(c.utf8, strlen(c.utf8), &wide));
    // The wide expectation is derived from the UTF-16 column, so the pair D83D DE00 must match a
    // single unit 1F600. This makes the check depend on UTF16ToWide as well.
    EXPECT_EQ(Hex(UTF16ToWide(c.utf16)), Hex(wide));
  }
}

// The decoding rules written out plainly, one code point at a time: a
// well-formed sequence gives its code point, anything else U+FFFD for each
// maximal ill-formed subpart (the longest prefix of a well-formed sequence,
// or else one byte).
std::u32string ReferenceDecode(const std::string& bytes, bool* valid) {
  std::u32string out;
  *valid = true;
  size_t i = 0;
  while (i < bytes.size()) {
    // Plain char may be signed; without the cast, bytes from 80 up could compare as negative and
    // pass for ASCII.
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // Number of continuation bytes the lead calls for. It stays 0 for 80..C1 and F5..FF, which
    // cannot start a sequence and are replaced one byte at a time.
    int more = 0;
    // Bounds for the first continuation byte only; later ones may be anything in 80..BF. The
    // narrowed ranges shut out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF
    // (F4).
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // C0 and C1 are left out because they could only encode values below 80, which would be
    // overlong.
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0)
        low = 0xA0;
      if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0)
        low = 0x90;
      if (lead == 0xF4)
        high = 0x8F;
    }
    // Keeps the payload bits of the lead: the mask is 1F, 0F or 07 for one, two or three
    // continuation bytes. For E2 82 AC the value goes from 2 to 82 to 20AC as six bits are added
    // at a time.
    uint32_t code_point = lead & (0x7F >> (more + 1));
    size_t next = i + 1;
    int taken = 0;
    for (; taken < more && next < bytes.size(); ++taken, ++next) {
      const uint8_t b = static_cast<uint8_t>(bytes[next]);
      // Stopping here leaves next on the offending byte, which is not consumed: it is decoded
      // afresh as a possible lead. E2 82 41 therefore gives U+FFFD and then 'A'.
      if (b < (taken == 0 ? low : 0x80) || b > (taken == 0 ? high : 0xBF))
        break;
      code_point = (code_point << 6) | (b & 0x3F);
    }
    // The test for more > 0 matters: an impossible lead has more and taken both 0 and would
    // otherwise count as complete.
    if (more > 0 && taken == more) {
      out.push_back(code_point);
    } else {
      out.push_back(0xFFFD);
      *valid = false;
    }
    // next is at least i + 1, so the loop advances even on a bad byte.
    i = next;
  }
  return out;
}

// Random texts of every kind of byte: well-formed characters of each
// length, stray and truncated sequences, leads that never start one, and
// ASCII runs long enough for the word-at-a-time copy, at every length.
TEST(UTFConversionTest, UTF8ConversionsMatchAPlainDecoder) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937 random(2024);
  // Both bounds are inclusive.
  auto byte_in = [&random](uint32_t low, uint32_t high) {
    return static_cast<char>(low + random() % (high - low + 1));
  };
  for (int round = 0; round < 200000; ++round) {
    std::string bytes;
    const size_t pieces = random() % 12;
    for (size_t n = 0; n < pieces; ++n) {
      switch (random() % 8) {
        case 0:
          // One random character repeated up to 19 times, possibly none, not a run of different
          // characters.
          bytes.append(random() % 20, byte_in(0x20, 0x7E));
          break;
        case 1: {
          // Any code point of the first 17 planes, surrogates included.
          uint32_t code_point = random() % 0x110000;
          std::string encoded;
          // The bytes written for a surrogate need no special case here, since ReferenceDecode
          // later judges them like any others.
          WriteUnicodeCharacter(code_point, &encoded);
          bytes += encoded;
          break;
        }
        case 2:
          bytes += byte_in(0xC2, 0xDF);
          bytes += byte_in(0x80, 0xBF);
          break;
        case 3:
          // These ranges also yield overlong forms after E0 and surrogates after ED, so this piece
          // is not always well formed.
          bytes += byte_in(0xE0, 0xEF);
          bytes += byte_in(0x80, 0xBF);
          bytes += byte_in(0x80, 0xBF);
          break;
        case 4:
          // Goes past F4 on purpose of coverage: F5..F7 look like four-byte leads but never start
          // a valid sequence.
          bytes += byte_in(0xF0, 0xF7);
          bytes += byte_in(0x80, 0xBF);
          bytes += byte_in(0x80, 0xBF);
          bytes += byte_in(0x80, 0xBF);
          break;
        case 5:
          bytes += byte_in(0x80, 0xFF);
          break;
        case 6:
          // A sequence cut short, at the end or not.
          bytes += byte_in(0xE0, 0xF4);
          // These leads need at least two continuation bytes, so one or none leaves the piece
          // incomplete, though the next piece may happen to continue it.
          if (random() & 1)
            bytes += byte_in(0x80, 0xBF);
          break;
        default:
          bytes += byte_in(0x00, 0x7F);
          break;
      }
    }
    bool expected_valid;
    const std::u32string expected = ReferenceDecode(bytes, &expected_valid);
    string16 expected16;
    std::wstring expected_wide;
    // One decoded text gives both expectations. The UTF-16 one is built with
    // WriteUnicodeCharacter, which has its own table test further down.
    for (char32_t c : expected) {
      WriteUnicodeCharacter(c, &expected16);
      expected_wide.push_back(static_cast<wchar_t>(c));
    }

    string16 utf16 = u"stale";
    const bool valid = UTF8ToUTF16(bytes.data(), bytes.size(), &utf16);
    std::wstring wide = L"stale";
    const bool wide_valid = UTF8ToWide(bytes.data(), bytes.size(), &wide);
    // FAIL() leaves the test at the first mismatch, so one bad input is reported instead of
    // thousands. The message prints the UTF-16 texts only.
    if (valid != expected_valid || utf16 != expected16 ||
        wide_valid != expected_valid || wide != expected_wide) {
      FAIL() << Hex(bytes) << ": expected " << Hex(expected16) << " ("
             << expected_valid << "), got " << Hex(utf16) << " (" << valid
             << ")";
    }
  }
}

TEST(UTFConversionTest, UTF16ToUTF8ReplacesLoneSurrogates) {
  struct {
    string16 utf16;
    std::string utf8;
    bool valid;
  } kCases[] = {
      {u"", "", true},
      {u"h\u00E9", "h\xC3\xA9", true},
      {u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF", true},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", true},
      {{0xDC00}, "\xEF\xBF\xBD", false},
      {{u'a', 0xD800}, "a\xEF\xBF\xBD", false},
      // A reversed pair is two lone surrogates.
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {{0xD800, u'x'}, "\xEF\xBF\xBDx", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Hex(c.utf16));
    std::string out = "stale";
    EXPECT_EQ(c.valid, UTF16ToUTF8(c.utf16.data(), c.utf16.size(), &out));
    EXPECT_EQ(Hex(c.utf8), Hex(out));
    EXPECT_EQ(c.utf8, UTF16ToUTF8(c.utf16));
  }
}

TEST(UTFConversionTest, WideConversionsValidateEachUnit) {
  // Wide units stand alone: there is no pairing, so D800 is invalid whatever follows it, while
  // 1F600 is one unit here and two in UTF-16.
  struct {
    std::wstring wide;
    std::string utf8;
    string16 utf16;
    bool valid;
  } kCases[] = {
      {L"ab", "ab", u"ab", true},
      {{0x1F600}, "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, true},
      {{0xFFFE}, "\xEF\xBF\xBE", {0xFFFE}, true},
      {{0x110000}, "\xEF\xBF\xBD", {0xFFFD}, false},
      {{0xD800}, "\xEF\xBF\xBD", {0xFFFD}, false},
      // A negative unit is neither ASCII nor a code point.
      {{static_cast<wchar_t>(-1), L'a'},
       "\xEF\xBF\xBD"
       "a",
       {0xFFFD, u'a'},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Hex(c.wide));
    std::string utf8;
    EXPECT_EQ(c.valid, WideToUTF8(c.wide.data(), c.wide.size(), &utf8));
    EXPECT_EQ(Hex(c.utf8), Hex(utf8));
    string16 utf16;
    EXPECT_EQ(c.valid, WideToUTF16(c.wide.data(), c.wide.size(), &utf16));
    EXPECT_EQ(Hex(c.utf16), Hex(utf16));
    EXPECT_EQ(c.utf16, WideToUTF16(c.wide));
    // Only valid rows can make the round trip; U+FFFD does not lead back to the unit it replaced.
    if (c.valid) {
      EXPECT_EQ(c.wide, UTF8ToWide(c.utf8));
      EXPECT_EQ(c.wide, UTF16ToWide(c.utf16));
    }
  }
}

TEST(UTFConversionTest, OutputIsReplacedAndShrunk) {
  std::string out(1000, 'x');
  EXPECT_TRUE(UTF16ToUTF8(u"\u00E9", 1, &out));
  EXPECT_EQ("\xC3\xA9", out);
  // Sized for three bytes per unit, then cut and released.
  std::string big;
  string16 units(1000, 0xE9);
  UTF16ToUTF8(units.data(), units.size(), &big);
  EXPECT_EQ(2000u, big.size());
  // U+00E9 takes two bytes, so 1000 units fill 2000 of the 3000 reserved. The bound accepts any
  // capacity below the worst case, leaving the string library free to round up.
  EXPECT_LT(big.capacity(), 3000u);

  string16 ascii_out = u"old";
  EXPECT_TRUE(UTF8ToUTF16("xy", 2, &ascii_out));
  EXPECT_EQ(u"xy", ascii_out);
}

TEST(UTFConversionTest, ASCIIConversions) {
  EXPECT_EQ(u"abc\x7F", ASCIIToUTF16("abc\x7F"));
  EXPECT_EQ("abc", UTF16ToASCII(u"abc"));
  // The explicit length keeps the NUL inside the text; built from the pointer alone, the piece
  // would end after 'a'.
  EXPECT_EQ(std::string("a\0b", 3), UTF16ToASCII(StringPiece16(u"a\0b", 3)));
}

TEST(UTFConversionUtilsTest, ValidityRules) {
  // Rows sit on both sides of each limit. IsValidCharacter is the stricter test: it also rejects
  // FDD0..FDEF and values ending in FFFE or FFFF, such as 1FFFE.
  struct {
    uint32_t c;
    bool code_point;
    bool character;
  } kCases[] = {
      {0, true, true},
      {0xD7FF, true, true},
      {0xD800, false, false},
      {0xDFFF, false, false},
      {0xE000, true, true},
      {0xFDCF, true, true},
      {0xFDD0, true, false},
      {0xFDEF, true, false},
      {0xFDF0, true, true},
      {0xFFFD, true, true},
      {0xFFFE, true, false},
      {0xFFFF, true, false},
      {0x1FFFE, true, false},
      {0x10FFFD, true, true},
      {0x10FFFF, true, false},
      {0x110000, false, false},
      {0xFFFFFFFF, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(c.code_point, IsValidCodepoint(c.c));
    EXPECT_EQ(c.character, IsValidCharacter(c.c));
  }
}

TEST(UTFConversionUtilsTest, ReadUnicodeCharacterUTF8LeavesIndexOnLastByte) {
  // Offsets: 'a' at 0, the euro sign at 1..3, the stray FF at 4, the emoji at 5..8. Since the
  // index ends on the last byte read, a caller's loop must add one to reach the next character.
  const std::string text = "a\xE2\x82\xAC\xFF\xF0\x9F\x98\x80";
  struct {
    size_t index_in;
    size_t index_out;
    uint32_t code_point;
    bool valid;
  } kCases[] = {
      {0, 0, 'a', true},
      {1, 3, 0x20AC, true},
      {4, 4, 0xFFFFFFFF, false},
      {5, 8, 0x1F600, true},
      // A continuation byte on its own.
      {2, 2, 0xFFFFFFFF, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index_in);
    size_t index = c.index_in;
    // A marker value, so the invalid rows prove that FFFFFFFF is really stored.
    uint32_t code_point = 12345;
    EXPECT_EQ(c.valid, ReadUnicodeCharacter(text.data(), text.size(), &index,
                                            &code_point));
    EXPECT_EQ(c.index_out, index);
    EXPECT_EQ(c.code_point, code_point);
  }
  // The length bounds the sequence: a euro sign cut after two bytes.
  size_t index = 1;
  uint32_t code_point;
  // With a length of 3 only E2 82 can be read, and the index stops on 82, the last byte of the
  // truncated sequence.
  EXPECT_FALSE(ReadUnicodeCharacter(text.data(), 3, &index, &code_point));
  EXPECT_EQ(2u, index);
}

TEST(UTFConversionUtilsTest, ReadUnicodeCharacterUTF16AndWide) {
  const char16 units[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800};
  size_t index = 1;
  uint32_t code_point = 0;
  EXPECT_TRUE(ReadUnicodeCharacter(units, 5, &index, &code_point));
  EXPECT_EQ(2u, index);
  EXPECT_EQ(0x1F600u, code_point);

  // Lone trail, and a lead that is the last unit: nothing stored or moved.
  for (size_t start : {3u, 4u}) {
    index = start;
    // The marker must survive: on failure the UTF-16 reader leaves the output alone, unlike the
    // UTF-8 reader, which stores FFFFFFFF.
    code_point = 7;
    EXPECT_FALSE(ReadUnicodeCharacter(units, 5, &index, &code_point));
    EXPECT_EQ(start, index);
    EXPECT_EQ(7u, code_point);
  }

  const wchar_t wide[] = {0x41, 0x110000};
  index = 1;
  EXPECT_FALSE(ReadUnicodeCharacter(wide, 2, &index, &code_point));
  // The wide reader stores the unit even when it rejects it, so callers must go by the return
  // value.
  EXPECT_EQ(0x110000u, code_point);
  EXPECT_EQ(1u, index);
}

TEST(UTFConversionUtilsTest, WriteUnicodeCharacter) {
  // Rows sit at the limits of each encoded length. For 10FFFF, subtracting 10000 leaves FFFFF,
  // whose two ten-bit halves are both 3FF, giving DBFF DFFF.
  struct {
    uint32_t c;
    std::string utf8;
    string16 utf16;
  } kCases[] = {
      {0x7F, "\x7F", u"\x7F"},
      {0x80, "\xC2\x80", u"\x80"},
      {0x7FF, "\xDF\xBF", u"\u07FF"},
      {0x800, "\xE0\xA0\x80", u"\u0800"},
      {0xFFFF, "\xEF\xBF\xBF", {0xFFFF}},
      {0x10000, "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.c);
    std::string utf8 = "x";
    // The return value counts the units appended, not the new length of the string; the leading
    // "x" shows that existing text is kept.
    EXPECT_EQ(c.utf8.size(), WriteUnicodeCharacter(c.c, &utf8));
    EXPECT_EQ("x" + c.utf8, utf8);
    string16 utf16 = u"x";
    EXPECT_EQ(c.utf16.size(), WriteUnicodeCharacter(c.c, &utf16));
    EXPECT_EQ(u"x" + c.utf16, utf16);
  }
}

TEST(UTFConversionUtilsTest, PrepareForOutputReservesByFirstUnit) {
  std::string utf8 = "old";
  // An ASCII first unit asks for one byte per unit, here 3. The text below starts with U+00E9 and
  // so needs three bytes for each of its 20 units, 60 in all.
  PrepareForUTF8Output(u"abc", 3, &utf8);
  EXPECT_TRUE(utf8.empty());
  EXPECT_GE(utf8.capacity(), 3u);
  PrepareForUTF8Output(u"\u00E9bcdefghijklmnopqrst", 20, &utf8);
  EXPECT_GE(utf8.capacity(), 60u);

  std::wstring wide = L"old";
  PrepareForUTF16Output("\xC3\xA9", 2, &wide);
  EXPECT_TRUE(wide.empty());
  string16 utf16;
  // With a length of 0 there is no first unit to judge by, even though the pointer leads to one.
  PrepareForUTF16Output("a", 0, &utf16);
  EXPECT_TRUE(utf16.empty());
}

TEST(StringValidityTest, IsStringASCIIAtEveryAlignmentAndLength) {
  // Every position of the offending unit, from every start alignment,
  // across the single-unit, batch and word phases of the walk.
  alignas(8) char bytes[300];
  // The arrays are 8-byte aligned, so start alone sets the alignment. A step is 2 bytes here and 4
  // in the wide array, so the eight starts repeat the possible alignments there.
  alignas(8) char16 units[300];
  alignas(8) wchar_t wide[300];
  for (size_t i = 0; i < 300; ++i) {
    bytes[i] = 'A';
    units[i] = u'A';
    wide[i] = L'A';
  }
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; length + start <= 300; length += 37) {
      EXPECT_TRUE(IsStringASCII(StringPiece(bytes + start, length)));
      EXPECT_TRUE(IsStringASCII(StringPiece16(units + start, length)));
      EXPECT_TRUE(IsStringASCII(std::wstring_view(wide + start, length)));
    }
    for (size_t bad = start; bad < 300; ++bad) {
      SCOPED_TRACE(testing::Message() << start << " " << bad);
      const size_t length = 300 - start;
      bytes[bad] = static_cast<char>(0x80);
      EXPECT_FALSE(IsStringASCII(StringPiece(bytes + start, length)));
      bytes[bad] = 'A';
      // The low byte of 100 is zero, so a check that looked at low bytes only would miss this
      // unit.
      units[bad] = 0x100;
      EXPECT_FALSE(IsStringASCII(StringPiece16(units + start, length)));
      units[bad] = u'A';
      wide[bad] = static_cast<wchar_t>(-1);
      EXPECT_FALSE(IsStringASCII(std::wstring_view(wide + start, length)));
      // Each bad unit is put back before the next position is tried, so a single one is present at
      // a time.
      wide[bad] = L'A';
    }
  }
  EXPECT_TRUE(IsStringASCII(std::string(1000, 0x7F)));
  EXPECT_FALSE(IsStringASCII(std::string(127, 'A') + "\x80"));
  EXPECT_TRUE(IsStringASCII(StringPiece()));
}

TEST(StringValidityTest, IsStringUTF8) {
  // The two columns differ only for well-formed non-characters; ill-formed input fails both. The
  // long ASCII prefixes put the bad bytes beyond the first 16.
  struct {
    const char* text;
    bool utf8;
    bool allowing_noncharacters;
  } kCases[] = {
      {"", true, true},
      {"abc", true, true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, true},
      {"\xEF\xBF\xBE", false, true},
      {"\xEF\xB7\x90", false, true},      // U+FDD0
      {"\xF4\x8F\xBF\xBF", false, true},  // U+10FFFF
      {"\xC0\x80", false, false},
      {"\xED\xA0\x80", false, false},
      {"0123456789abcdefg\xE2\x82", false, false},
      {"0123456789abcdef\xFF", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Hex(std::string(c.text)));
    EXPECT_EQ(c.utf8, IsStringUTF8(c.text));
    EXPECT_EQ(c.allowing_noncharacters,
              IsStringUTF8AllowingNoncharacters(c.text));
  }
  // A NUL is an ordinary ASCII character.
  EXPECT_TRUE(IsStringUTF8(StringPiece("a\0b", 3)));
}

TEST(StringValidityTest, TruncateUTF8ToByteSizeEndsOnACharacter) {
  // Four bytes in all: a budget of 3 would cut the euro sign after E2 82, so those two bytes go as
  // well and only "a" is left.
  const std::string euro = "a\xE2\x82\xAC";
  struct {
    std::string input;
    size_t budget;
    std::string expected;
  } kCases[] = {
      {euro, 0, ""},
      {euro, 1, "a"},
      {euro, 3, "a"},
      {euro, 4, euro},
      {euro, 10, euro},
      {"\xE2\x82\xAC", 2, ""},
      // Invalid bytes and non-characters at the cut are dropped.
      {"ab\xFF", 3, "ab"},
      {"a\xEF\xBF\xBE", 4, "a"},
      {"\xFF\xFF", 2, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << Hex(c.input) << " " << c.budget);
    std::string out = "stale";
    TruncateUTF8ToByteSize(c.input, c.budget, &out);
    EXPECT_EQ(c.expected, out);
  }
}

// The validity tests count in 64 bits: a text of more than 2 GiB is read to
// its end. An untouched anonymous mapping reads as zeros (ASCII) without
// committing memory, so only the last page is real.
TEST(StringValidityTest, TextsOver2GiBAreReadToTheEnd) {
  // Past the largest signed 32-bit value, so an int index could not reach the last byte.
  const size_t kSize = (size_t{1} << 31) + 4096;
  void* mapping = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, mapping);
  char* text = static_cast<char*>(mapping);
  text[kSize - 1] = static_cast<char>(0xFF);
  // The only bad byte is the very last, so this result requires reading to the end. One byte less
  // leaves nothing but zeros, which are valid.
  EXPECT_FALSE(IsStringUTF8(StringPiece(text, kSize)));
  EXPECT_TRUE(IsStringUTF8(StringPiece(text, kSize - 1)));
  munmap(mapping, kSize);
}

}  // namespace
}  // namespace base
