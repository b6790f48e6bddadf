/*
 * Tests the Core Foundation string calls through their public C interface, from creation and
 * conversion to comparison, file system form and reference counting. A typical test builds a
 * string from encoded bytes, checks its length and the bytes that come back, then gives up its
 * reference. Two measures run side by side: lengths, ranges and the result of CFStringGetBytes
 * count UTF-16 units, while buffer sizes and the used count are in bytes.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "compat/test_util.h"

#include "compat/main_bundle.h"

namespace compat {
namespace {

TEST(CFStringTest, RoundTripsUTF8AndCountsUTF16Units) {
  struct Case {
    const char* text;
    // Expected length in UTF-16 units, which is neither bytes nor characters. The last case has 6
    // bytes and 3 characters but 1 + 2 + 1 = 4 units.
    CFIndex units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"h\xc3\xa9llo", 5},  // U+00E9: one unit.
      {"\xe2\x82\xac", 1},  // U+20AC: one unit.
      {"a\xf0\x9f\x98\x80"
       "b",
       4},  // U+1F600: a surrogate pair.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, c.text,
                                                   kCFStringEncodingUTF8);
    ASSERT_NE(nullptr, string);
    EXPECT_EQ(c.units, CFStringGetLength(string));
    EXPECT_EQ(c.text, ToUTF8(string));
    CFRelease(string);
  }
}

TEST(CFStringTest, InvalidUTF8MakesNoString) {
  // Decoded without checks, the first three would give 0x2F, 0xD800 and 0x110000. The fourth is
  // the euro sign without its last byte, and 0xFF occurs nowhere in UTF-8.
  const char* const kInvalid[] = {
      "\xc0\xaf",          // Overlong.
      "\xed\xa0\x80",      // A surrogate.
      "\xf4\x90\x80\x80",  // Above U+10FFFF.
      "\xe2\x82",          // Cut short.
      "\xff",
  };
  for (const char* text : kInvalid) {
    EXPECT_EQ(nullptr,
              CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
  }
  // The text is plain ASCII, so only the encoding argument can be the cause of the null result.
  EXPECT_EQ(nullptr, CFStringCreateWithCString(nullptr, "abc", 0x0600));
}

TEST(CFStringTest, GetBytesConvertsWholeCharactersOnly) {
  // Unit 0 is "a", units 1 and 2 are the surrogate pair and unit 3 is "b". In UTF-8 they take 1, 4
  // and 1 bytes.
  CFStringRef string = CFStringCreateWithCString(nullptr,
                                                 "a\xf0\x9f\x98\x80"
                                                 "b",
                                                 kCFStringEncodingUTF8);
  UInt8 buffer[8] = {};
  // Starts at -1, which is no possible count, so a call that leaves it unwritten is noticed.
  CFIndex used = -1;
  // Room for "a" and three bytes: the four-byte character does not fit.
  EXPECT_EQ(
      1, CFStringGetBytes(string, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0,
                          false, buffer, 4, &used));
  EXPECT_EQ(1, used);
  // A range that ends inside the pair leaves an unpaired surrogate, which
  // stops the conversion, or becomes the loss byte.
  EXPECT_EQ(
      1, CFStringGetBytes(string, CFRangeMake(0, 2), kCFStringEncodingUTF8, 0,
                          false, nullptr, 0, &used));
  EXPECT_EQ(1, used);
  // Unit 0 gives "a" and the lone half of the pair gives one '?', so two units become two bytes.
  EXPECT_EQ(
      2, CFStringGetBytes(string, CFRangeMake(0, 2), kCFStringEncodingUTF8, '?',
                          false, buffer, 8, &used));
  EXPECT_EQ(2, used);
  EXPECT_EQ('?', buffer[1]);
  // The range now covers exactly the pair: two units go in and four bytes come out. With a null
  // buffer the call only measures.
  EXPECT_EQ(
      2, CFStringGetBytes(string, CFRangeMake(1, 2), kCFStringEncodingUTF8, 0,
                          false, nullptr, 0, &used));
  EXPECT_EQ(4, used);
  CFRelease(string);
}

TEST(CFStringDeathTest, RangesOutsideTheStringAndNullReleasesAreFatal) {
  CFStringRef string =
      CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingUTF8);
  // The range asks for units 2 and 3 of a string whose last unit is 2. The statement dies in a
  // child process, so this process still owns the string and releases it at the end. The empty
  // pattern accepts whatever message is printed.
  EXPECT_DEATH(
      CFStringGetBytes(string, CFRangeMake(2, 2), kCFStringEncodingUTF8, 0,
                       false, nullptr, 0, nullptr),
      "");
  EXPECT_DEATH(CFRelease(nullptr), "");
  CFRelease(string);
}

TEST(CFStringTest, RetainKeepsTheStringUntilTheLastRelease) {
  CFStringRef string =
      CFStringCreateWithCString(nullptr, "kept", kCFStringEncodingUTF8);
  // CFRetain returns its argument, hence the pointer comparison. The string now has two
  // references, and the first release below must leave one.
  EXPECT_EQ(string, CFRetain(string));
  CFRelease(string);
  EXPECT_EQ("kept", ToUTF8(string));  // The sanitizers see a use after free.
  CFRelease(string);
}

TEST(CFStringTest, CreateWithBytesTakesALengthAndRefusesInvalidUTF8) {
  // The octal escape ends before 'b', so the array holds a, NUL, b, C3, A9 and the terminator.
  // Leaving out the terminator gives 5 bytes, which make 4 units.
  const char text[] = "a\0b\xC3\xA9";
  // The string may go on using the caller's bytes, so the array has to outlive it.
  // kCFAllocatorNull as the last argument keeps the array, which is not heap memory, from being
  // freed.
  CFStringRef string = CFStringCreateWithBytesNoCopy(
      nullptr, reinterpret_cast<const UInt8*>(text), sizeof(text) - 1,
      kCFStringEncodingUTF8, false, kCFAllocatorNull);
  ASSERT_NE(nullptr, string);
  EXPECT_EQ(4, CFStringGetLength(string));
  // The explicit length matters: built from the bare pointer, the expected text would end at the
  // NUL.
  EXPECT_EQ(std::string(text, sizeof(text) - 1), ToUTF8(string));
  CFRelease(string);

  const char* const kInvalid[] = {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF"};
  for (const char* bad : kInvalid) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(nullptr, CFStringCreateWithBytesNoCopy(
                           nullptr, reinterpret_cast<const UInt8*>(bad),
                           static_cast<CFIndex>(strlen(bad)),
                           kCFStringEncodingUTF8, false, kCFAllocatorNull));
  }
}

TEST(CFStringTest, GetBytesToUTF32LittleEndian) {
  CFStringRef string = CFStringCreateWithCString(
      nullptr, "a\xC3\xA9\xF0\x9F\x98\x80", kCFStringEncodingUTF8);
  ASSERT_NE(nullptr, string);
  // One unit each for "a" and U+00E9 and two for U+1F600 make 4, but UTF-32 takes four bytes for
  // each of the three characters, 12 in all.
  const CFIndex length = CFStringGetLength(string);
  CFIndex bytes = 0;
  EXPECT_EQ(length, CFStringGetBytes(string, CFRangeMake(0, length),
                                     kCFStringEncodingUTF32LE, 0, false,
                                     nullptr, 0, &bytes));
  // Fatal on a mismatch, since the array that the second call fills has room for exactly this many
  // bytes.
  ASSERT_EQ(12, bytes);
  UInt8 out[12];
  CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingUTF32LE, 0,
                   false, out, sizeof(out), nullptr);
  // U+1F600 is 0x0001F600, stored lowest byte first as 00 F6 01 00. No byte order mark comes
  // first, because the encoding names its byte order.
  const UInt8 expected[12] = {'a', 0, 0, 0, 0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0};
  EXPECT_EQ(0, memcmp(expected, out, sizeof(out)));
  CFRelease(string);
}

// The caller owns the result and must release it. It is null when the text is not valid UTF-8.
CFStringRef Make(const char* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

TEST(CFStringTest, UTF16LittleEndianTakesTheUnitsAsTheyAre) {
  // "a", U+1F600 as a pair, then an unpaired high surrogate.
  const UInt8 bytes[] = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8};
  CFStringRef string = CFStringCreateWithBytesNoCopy(
      nullptr, bytes, sizeof(bytes), kCFStringEncodingUTF16LE, false,
      kCFAllocatorNull);
  ASSERT_NE(nullptr, string);
  EXPECT_EQ(4, CFStringGetLength(string));
  UInt8 out[8] = {};
  CFIndex used = 0;
  EXPECT_EQ(
      4, CFStringGetBytes(string, CFRangeMake(0, 4), kCFStringEncodingUTF16LE,
                          0, false, out, sizeof(out), &used));
  EXPECT_EQ(8, used);
  EXPECT_EQ(0, memcmp(bytes, out, sizeof(out)));
  // UTF-8 has no form for the unpaired surrogate: the conversion stops
  // before it.
  EXPECT_EQ(
      3, CFStringGetBytes(string, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0,
                          false, nullptr, 0, &used));
  // One byte for "a" and four for the pair. The three units consumed leave out the last one.
  EXPECT_EQ(5, used);
  CFRelease(string);
  // Three bytes hold one whole unit and half of another, so no string is made.
  const UInt8 odd[] = {'a', 0, 'b'};
  EXPECT_EQ(nullptr, CFStringCreateWithBytes(nullptr, odd, sizeof(odd),
                                             kCFStringEncodingUTF16LE, false));
}

TEST(CFStringTest, UTF32LittleEndianRefusesWhatIsNoCharacter) {
  const UInt8 good[] = {0x00, 0xF6, 0x01, 0x00, 'z', 0, 0, 0};
  CFStringRef string = CFStringCreateWithBytesNoCopy(
      nullptr, good, sizeof(good), kCFStringEncodingUTF32LE, false, nullptr);
  ASSERT_NE(nullptr, string);
  EXPECT_EQ("\xF0\x9F\x98\x80z", ToUTF8(string));
  CFRelease(string);
  const UInt8 kBad[][4] = {
      {0x00, 0xD8, 0x00, 0x00},  // A surrogate.
      {0x00, 0x00, 0x11, 0x00},  // Above U+10FFFF.
  };
  for (const auto& bad : kBad) {
    EXPECT_EQ(nullptr, CFStringCreateWithBytes(
                           nullptr, bad, 4, kCFStringEncodingUTF32LE, false));
  }
  // Three bytes are one short of a single UTF-32 unit.
  EXPECT_EQ(nullptr, CFStringCreateWithBytes(nullptr, good, 3,
                                             kCFStringEncodingUTF32LE, false));
}

TEST(CFStringTest, ConstantStringsAreSharedAndNeverFreed) {
  CFStringRef constant = CFSTR("org.example.Constant");
  // Compares pointers, not text: equal literals must yield the same object.
  EXPECT_EQ(constant, CFSTR("org.example.Constant"));
  EXPECT_EQ("org.example.Constant", ToUTF8(constant));
  // No retain or create matches these two releases. An ordinary string would be gone after the
  // first, but the constant must still be readable below.
  CFRelease(constant);
  CFRelease(constant);
  EXPECT_EQ("org.example.Constant", ToUTF8(constant));
  EXPECT_EQ(CFStringGetTypeID(), CFGetTypeID(constant));
}

TEST(CFStringTest, CompareWithAndWithoutCase) {
  struct {
    const char* a;
    const char* b;
    // The exact order follows the unit values: 'a' (0x61) sorts after 'A' (0x41), U+00C9 before
    // U+00E9, and a prefix before the longer string.
    CFComparisonResult exact;
    CFComparisonResult ignoring_case;
  } cases[] = {
      {"abc", "abc", kCFCompareEqualTo, kCFCompareEqualTo},
      {"abc", "ABC", kCFCompareGreaterThan, kCFCompareEqualTo},
      {"abc", "abd", kCFCompareLessThan, kCFCompareLessThan},
      {"ab", "abc", kCFCompareLessThan, kCFCompareLessThan},
      {"\xC3\x89", "\xC3\xA9", kCFCompareLessThan, kCFCompareEqualTo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    CFStringRef a = Make(c.a);
    CFStringRef b = Make(c.b);
    EXPECT_EQ(c.exact, CFStringCompare(a, b, 0));
    EXPECT_EQ(c.ignoring_case,
              CFStringCompare(a, b, kCFCompareCaseInsensitive));
    CFRelease(a);
    CFRelease(b);
  }
}

TEST(CFStringTest, FileSystemRepresentationIsDecomposedOutsideExcludedBlocks) {
  struct {
    const char* text;
    // The expected bytes without the terminator. The decomposed accent makes "caf\xC3\xA9" grow
    // from 5 bytes to 6.
    const char* stored;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      // U+00E9 decomposes to e and the combining acute accent.
      {"caf\xC3\xA9", "cafe\xCC\x81"},
      // Hangul syllables decompose into their jamo.
      {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1"},
      // U+2126 OHM SIGN and U+F900 stay: their blocks are not decomposed.
      {"\xE2\x84\xA6", "\xE2\x84\xA6"},
      {"\xEF\xA4\x80", "\xEF\xA4\x80"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CFStringRef string = Make(c.text);
    const CFIndex size =
        CFStringGetMaximumSizeOfFileSystemRepresentation(string);
    // The size has to include the terminator, so the 6 stored bytes of the accented case need at
    // least 7.
    ASSERT_GE(size, static_cast<CFIndex>(strlen(c.stored) + 1));
    // Filled with 'x' so that the comparison below holds only if the call writes its own
    // terminator, even for the empty string.
    std::string buffer(static_cast<size_t>(size), 'x');
    ASSERT_TRUE(
        CFStringGetFileSystemRepresentation(string, buffer.data(), size));
    EXPECT_STREQ(c.stored, buffer.c_str());
    // This size fits the text but not its terminator, which has to count as failure. For the empty
    // string it is 0.
    EXPECT_FALSE(CFStringGetFileSystemRepresentation(
        string, buffer.data(), static_cast<CFIndex>(strlen(c.stored))));
    CFRelease(string);
  }
}

}  // namespace
}  // namespace compat
