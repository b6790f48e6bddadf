/*
 * Checks the property list parser by turning each parsed value into a compact text and comparing
 * that text with an expected one. Show walks a value recursively, and Parse runs the parser, shows
 * the result and releases it, so a test of valid input needs just two strings. Tests of refused
 * input call the parser directly, since they look at both the null result and the error message.
 * The last test goes through real files and covers the checks made around parsing: size, file kind
 * and top-level type.
 */
#include "compat/internal/property_list.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string>

#include <gtest/gtest.h>

#include "compat/test_util.h"

namespace compat::internal {
namespace {

// A compact text of a value, for comparing whole lists.
std::string Show(CFTypeRef value) {
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID())
    return "\"" + ToUTF8(static_cast<CFStringRef>(value)) + "\"";
  // Booleans are two shared objects, so comparing pointers is enough to tell them apart.
  if (type == CFBooleanGetTypeID())
    return value == kCFBooleanTrue ? "true" : "false";
  if (type == CFNumberGetTypeID()) {
    CFNumberRef number = static_cast<CFNumberRef>(value);
    // Floating and integer numbers take separate paths: reading every number as a double would
    // lose digits of large integers such as 9223372036854775807.
    if (CFNumberIsFloatType(number)) {
      double d;
      CFNumberGetValue(number, kCFNumberDoubleType, &d);
      char text[40];
      // %g keeps six significant digits and drops trailing zeros, so 2.5 shows as "2.5" and a
      // whole real such as 2.0 shows as "2", just like an integer.
      snprintf(text, sizeof(text), "%g", d);
      return text;
    }
    long long n;
    CFNumberGetValue(number, kCFNumberLongLongType, &n);
    return std::to_string(n);
  }
  if (type == CFDataGetTypeID()) {
    CFDataRef data = static_cast<CFDataRef>(value);
    // The length is passed explicitly because data is not null-terminated and may hold zero bytes.
    return "<" +
           std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<size_t>(CFDataGetLength(data))) +
           ">";
  }
  // Dates count seconds from the start of 2001 in UTC, and the cast drops fractions: one minute
  // past that moment shows as "@60".
  if (type == CFDateGetTypeID()) {
    return "@" + std::to_string(static_cast<long long>(
                     CFDateGetAbsoluteTime(static_cast<CFDateRef>(value))));
  }
  if (type == CFArrayGetTypeID()) {
    CFArrayRef array = static_cast<CFArrayRef>(value);
    std::string text = "[";
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
      text += (i ? "," : "") + Show(CFArrayGetValueAtIndex(array, i));
    return text + "]";
  }
  if (type == CFDictionaryGetTypeID()) {
    // Keys sorted, so that the text does not depend on the order.
    CFDictionaryRef dictionary = static_cast<CFDictionaryRef>(value);
    const CFIndex count = CFDictionaryGetCount(dictionary);
    // Keys and values come back as parallel arrays, which must have room for all pairs before the
    // call. With no pairs both loops are skipped and the text is "{}".
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::vector<std::string> entries;
    for (size_t i = 0; i < keys.size(); ++i)
      entries.push_back(Show(keys[i]) + ":" + Show(values[i]));
    std::sort(entries.begin(), entries.end());
    std::string text = "{";
    for (size_t i = 0; i < entries.size(); ++i)
      text += (i ? "," : "") + entries[i];
    return text + "}";
  }
  return "?";
}

// The parser hands over a reference, released here once the text is built. "(error)" has no
// quotes, so it cannot be mistaken for a parsed string, which Show puts in quotes.
std::string Parse(const std::string& text, std::string* error) {
  CFTypeRef value = ParsePropertyList(text.data(), text.size(), error);
  if (!value)
    return "(error)";
  std::string shown = Show(value);
  CFRelease(value);
  return shown;
}

// Besides one value of each kind, the cases fix the edges: both ends of the 64-bit integer range,
// blanks around a number, a line break inside base64, and a repeated key, where the later value
// wins and {"k":2} remains.
TEST(PropertyListTest, ReadsEveryKindOfValue) {
  struct {
    const char* text;
    const char* expected;
  } const kCases[] = {
      {R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "x.dtd">
<plist version="1.0"><dict>
  <key>a</key><string>text</string>
  <!-- a comment -->
  <key>b</key><array><integer>-12</integer><real>2.5</real><true/><false/></array>
  <key>c</key><dict/>
</dict></plist>)",
       R"({"a":"text","b":[-12,2.5,true,false],"c":{}})"},
      {"<string>&lt;&amp;&gt;&quot;&apos;&#65;&#x263A;</string>",
       "\"<&>\"'A\xe2\x98\xba\""},
      {"<string><![CDATA[<raw> & ]]>tail</string>", "\"<raw> & tail\""},
      {"<string/>", "\"\""},
      {"<array/>", "[]"},
      {"<integer>0x7fffffffffffffff</integer>", "9223372036854775807"},
      {"<integer>-9223372036854775808</integer>", "-9223372036854775808"},
      {"<integer> 42 </integer>", "42"},
      {"<data>aGVs\nbG8=</data>", "<hello>"},
      {"<data></data>", "<>"},
      {"<date>2001-01-01T00:01:00Z</date>", "@60"},
      {"<date>1970-01-01T00:00:00Z</date>", "@-978307200"},
      {"<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer>"
       "</dict>",
       R"({"k":2})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // The expected text is compared by content, since the other side is a std::string; the
    // parser's message is printed if they differ.
    EXPECT_EQ(c.expected, Parse(c.text, &error)) << error;
  }
}

TEST(PropertyListTest, RefusesWhatIsNotAPropertyList) {
  const std::string deep = std::string(200, '[');
  std::string nested;
  // Opens kMaxPropertyListDepth + 2 arrays and closes none, so the text exceeds the depth limit
  // before its missing end tags can matter.
  for (int i = 0; i <= kMaxPropertyListDepth + 1; ++i)
    nested += "<array>";
  const std::string kInvalid[] = {
      "",
      "plain text",
      "<dict><key>k</key></dict>",
      "<dict><string>v</string></dict>",
      "<dict><key>a</key><key>b</key></dict>",
      "<array><key>k</key></array>",
      "<array><string>x</array>",
      "<plist><string>a</string><string>b</string></plist>",
      "<string>a</string><string>b</string>",
      "<string>unterminated",
      "<string>&bogus;</string>",
      "<string>&#0;</string>",
      "<string>&#xD800;</string>",
      "<string>&#x110000;</string>",
      "<string>\xff</string>",
      "<integer>12a</integer>",
      "<integer></integer>",
      "<integer>9223372036854775808</integer>",
      "<integer>-9223372036854775809</integer>",
      "<integer>0x10000000000000000</integer>",
      "<real>1.5x</real>",
      "<data>a</data>",
      "<data>ab=c</data>",
      "<data>!!!!</data>",
      "<date>2001-13-01T00:00:00Z</date>",
      "<date>2001-01-01 00:00:00</date>",
      "<true>yes</true>",
      "<unknown/>",
      "<!-- unterminated",
      "<!DOCTYPE plist [",
      "<string attr='unterminated>x</string>",
      nested,
  };
  for (const std::string& text : kInvalid) {
    SCOPED_TRACE(text.substr(0, 60));
    // A new string for each case, so that a message left by an earlier case cannot satisfy the
    // check below.
    std::string error;
    EXPECT_EQ(nullptr, ParsePropertyList(text.data(), text.size(), &error));
    EXPECT_NE("", error);
  }
  std::string error;
  // The nested text is also unterminated; looking for this message proves that the depth limit is
  // what stopped it.
  ParsePropertyList(nested.data(), nested.size(), &error);
  EXPECT_NE(std::string::npos, error.find("nesting too deep")) << error;
  // 20 is the exact length of the literal: 9 for the opening tag, 1 for the x and 10 for the
  // closing tag.
  ParsePropertyList("<integer>x</integer>", 20, &error);
  EXPECT_NE(std::string::npos, error.find("at byte")) << error;
}

TEST(PropertyListTest, ReadsDictionaryFiles) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string good =
      dir.Write("good.plist", "<dict><key>k</key><true/></dict>");
  const std::string array = dir.Write("array.plist", "<array/>");
  // 2000 blanks and the 7 bytes of the element make 2007 bytes, over the 1024 passed below, though
  // the content itself is a dictionary.
  const std::string large =
      dir.Write("large.plist", std::string(2000, ' ') + "<dict/>");
  std::string error;
  CFTypeRef dictionary = ReadPropertyListDictionary(good.c_str(), 1024, &error);
  ASSERT_NE(nullptr, dictionary) << error;
  EXPECT_EQ(R"({"k":true})", Show(dictionary));
  CFRelease(dictionary);

  // The same error string serves all the failing calls. Exact comparison therefore also shows that
  // each failure replaces the previous message and does not add to it.
  EXPECT_EQ(nullptr, ReadPropertyListDictionary(array.c_str(), 1024, &error));
  EXPECT_EQ("not a dictionary", error);
  EXPECT_EQ(nullptr, ReadPropertyListDictionary(large.c_str(), 1024, &error));
  EXPECT_EQ("larger than such a file may be", error);
  EXPECT_EQ(nullptr, ReadPropertyListDictionary(
                         (dir.path() + "/missing").c_str(), 1024, &error));
  EXPECT_NE(std::string::npos, error.find("cannot open")) << error;
  EXPECT_EQ(nullptr,
            ReadPropertyListDictionary(dir.path().c_str(), 1024, &error));
  EXPECT_EQ("not a regular file", error);
}

}  // namespace
}  // namespace compat::internal
