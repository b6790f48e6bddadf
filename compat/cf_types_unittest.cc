#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>
#include <unistd.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "compat/test_util.h"

namespace {

using compat::ToUTF8;

CFStringRef String(const char* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

TEST(CFArrayTest, TypeCallbacksRetainWhatTheArrayHolds) {
  CFStringRef a = String("a");
  CFStringRef b = String("b");
  const void* values[] = {a, b};
  CFArrayRef array = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  EXPECT_EQ(2, CFGetRetainCount(a));
  EXPECT_EQ(2, CFArrayGetCount(array));
  EXPECT_EQ(b, CFArrayGetValueAtIndex(array, 1));
  EXPECT_EQ(CFArrayGetTypeID(), CFGetTypeID(array));

  CFMutableArrayRef copy =
      CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFStringRef a2 = String("a");
  CFStringRef b2 = String("b");
  CFArrayAppendValue(copy, a2);
  EXPECT_FALSE(CFEqual(array, copy));
  CFArrayAppendValue(copy, b2);
  EXPECT_TRUE(CFEqual(array, copy));  // Element by element, with CFEqual.

  CFRelease(array);
  EXPECT_EQ(1, CFGetRetainCount(a));
  CFRelease(copy);
  for (CFStringRef s : {a, b, a2, b2})
    CFRelease(s);

  // Without callbacks the values are plain pointers.
  static int x;
  const void* plain[] = {&x};
  CFArrayRef pointers = CFArrayCreate(nullptr, plain, 1, nullptr);
  EXPECT_EQ(&x, CFArrayGetValueAtIndex(pointers, 0));
  CFRelease(pointers);
}

TEST(CFArrayDeathTest, MisuseEndsTheProcess) {
  CFArrayRef array = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
  EXPECT_DEATH(CFArrayGetValueAtIndex(array, 0), "index out of bounds");
  EXPECT_DEATH(CFArrayGetValueAtIndex(array, -1), "index out of bounds");
  EXPECT_DEATH(CFArrayAppendValue(const_cast<CFMutableArrayRef>(array), array),
               "immutable");
  CFRelease(array);
}

TEST(CFDictionaryTest, KeysAreComparedByValue) {
  CFMutableDictionaryRef dictionary =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
  // Many keys, then removals from the middle, keep every lookup right.
  constexpr int kKeys = 500;
  for (int i = 0; i < kKeys; ++i) {
    CFStringRef key = String(("key" + std::to_string(i)).c_str());
    CFNumberRef value = CFNumberCreate(nullptr, kCFNumberIntType, &i);
    CFDictionarySetValue(dictionary, key, value);
    CFRelease(key);
    CFRelease(value);
  }
  for (int i = 0; i < kKeys; i += 3) {
    CFStringRef key = String(("key" + std::to_string(i)).c_str());
    CFDictionaryRemoveValue(dictionary, key);
    CFRelease(key);
  }
  EXPECT_EQ(kKeys - (kKeys + 2) / 3, CFDictionaryGetCount(dictionary));
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    CFStringRef key = String(("key" + std::to_string(i)).c_str());
    const void* value = nullptr;
    const bool present = CFDictionaryGetValueIfPresent(dictionary, key, &value);
    EXPECT_EQ(i % 3 != 0, present);
    if (present) {
      int number = -1;
      EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(value),
                                   kCFNumberIntType, &number));
      EXPECT_EQ(i, number);
    }
    CFRelease(key);
  }

  // Setting an existing key replaces its value and releases the old one.
  CFStringRef key = String("key1");
  CFStringRef old_value = String("old");
  CFStringRef new_value = String("new");
  CFDictionarySetValue(dictionary, key, old_value);
  EXPECT_EQ(2, CFGetRetainCount(old_value));
  CFDictionarySetValue(dictionary, key, new_value);
  EXPECT_EQ(1, CFGetRetainCount(old_value));
  EXPECT_EQ(new_value, CFDictionaryGetValue(dictionary, key));
  for (CFStringRef s : {key, old_value, new_value})
    CFRelease(s);
  CFRelease(dictionary);
}

TEST(CFDictionaryTest, CreateEqualityAndKeysAndValues) {
  CFStringRef k1 = String("one");
  CFStringRef k2 = String("two");
  const void* keys[] = {k1, k2, k1};  // The last pair of equal keys counts.
  const void* values[] = {kCFBooleanTrue, kCFNull, kCFBooleanFalse};
  CFDictionaryRef a = CFDictionaryCreate(nullptr, keys, values, 3,
                                         &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  EXPECT_EQ(2, CFDictionaryGetCount(a));
  EXPECT_EQ(kCFBooleanFalse, CFDictionaryGetValue(a, k1));
  EXPECT_TRUE(CFDictionaryContainsKey(a, k2));
  const void* got_keys[2];
  const void* got_values[2];
  CFDictionaryGetKeysAndValues(a, got_keys, got_values);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(got_values[i], CFDictionaryGetValue(a, got_keys[i]));

  const void* other_keys[] = {k2, k1};
  const void* other_values[] = {kCFNull, kCFBooleanFalse};
  CFDictionaryRef b = CFDictionaryCreate(nullptr, other_keys, other_values, 2,
                                         &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_DEATH(
      CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(a), k1, k2),
      "immutable");
  for (CFTypeRef o : {static_cast<CFTypeRef>(a), static_cast<CFTypeRef>(b),
                      static_cast<CFTypeRef>(k1), static_cast<CFTypeRef>(k2)})
    CFRelease(o);
}

TEST(CFNumberTest, ValuesConvertAndReportLoss) {
  const int64_t big = int64_t{1} << 40;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
  EXPECT_EQ(kCFNumberSInt64Type, CFNumberGetType(number));
  EXPECT_FALSE(CFNumberIsFloatType(number));
  int32_t small = 0;
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt32Type, &small));
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), small);  // Clamped.
  double real = 0;
  EXPECT_TRUE(CFNumberGetValue(number, kCFNumberDoubleType, &real));
  EXPECT_EQ(static_cast<double>(big), real);

  const double fraction = -2.5;
  CFNumberRef floating =
      CFNumberCreate(nullptr, kCFNumberDoubleType, &fraction);
  int integer = 0;
  EXPECT_FALSE(CFNumberGetValue(floating, kCFNumberIntType, &integer));
  EXPECT_EQ(-2, integer);  // Truncated toward zero.

  // An integer and an integral double are equal and hash alike.
  const int two = 2;
  const double two_point_zero = 2.0;
  CFNumberRef a = CFNumberCreate(nullptr, kCFNumberIntType, &two);
  CFNumberRef b = CFNumberCreate(nullptr, kCFNumberDoubleType, &two_point_zero);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_EQ(nullptr, CFNumberCreate(nullptr, 99, &two));
  for (CFNumberRef n : {number, floating, a, b})
    CFRelease(n);
  EXPECT_NE(CFNumberGetTypeID(), CFBooleanGetTypeID());
}

TEST(CFDataAndDateTest, KeepTheirValues) {
  const UInt8 bytes[] = {0, 1, 2, 255};
  CFDataRef data = CFDataCreate(nullptr, bytes, 4);
  ASSERT_EQ(4, CFDataGetLength(data));
  EXPECT_EQ(255, CFDataGetBytePtr(data)[3]);
  CFDataRef same = CFDataCreate(nullptr, bytes, 4);
  EXPECT_TRUE(CFEqual(data, same));
  EXPECT_EQ(nullptr, CFDataCreate(nullptr, bytes, -1));
  CFRelease(data);
  CFRelease(same);

  CFDateRef date = CFDateCreate(nullptr, 12.5);
  EXPECT_EQ(12.5, CFDateGetAbsoluteTime(date));
  EXPECT_EQ(CFDateGetTypeID(), CFGetTypeID(date));
  CFRelease(date);
}

TEST(CFURLTest, FileURLsOfPaths) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  struct {
    const char* path;
    bool is_directory;
    std::string string;
    std::string file_system_path;
  } const kCases[] = {
      {"/tmp/a b", false, "file:///tmp/a%20b", "/tmp/a b"},
      {"/Users/Ren\xc3\xa9/", false, "file:///Users/Ren%C3%A9/",
       "/Users/Ren\xc3\xa9"},
      {"/x/Foo.app", true, "file:///x/Foo.app/", "/x/Foo.app"},
      {"/", false, "file:///", "/"},
      {"/a%b#c?", false, "file:///a%25b%23c%3F", "/a%b#c?"},
      {"relative", false, std::string("file://") + cwd + "/relative",
       std::string(cwd) + "/relative"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    CFStringRef path = String(c.path);
    CFURLRef url = CFURLCreateWithFileSystemPath(
        nullptr, path, kCFURLPOSIXPathStyle, c.is_directory);
    ASSERT_NE(nullptr, url);
    EXPECT_EQ(c.string, ToUTF8(CFURLGetString(url)));
    CFStringRef file_system_path =
        CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    EXPECT_EQ(c.file_system_path, ToUTF8(file_system_path));
    UInt8 buffer[4096];
    ASSERT_TRUE(
        CFURLGetFileSystemRepresentation(url, true, buffer, sizeof(buffer)));
    EXPECT_EQ(c.file_system_path, reinterpret_cast<char*>(buffer));
    // A buffer one byte short of the terminator is refused.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(
        url, true, buffer, static_cast<CFIndex>(c.file_system_path.size())));
    CFRelease(file_system_path);
    CFRelease(url);
    CFRelease(path);
  }

  CFStringRef empty = String("");
  EXPECT_EQ(nullptr, CFURLCreateWithFileSystemPath(
                         nullptr, empty, kCFURLPOSIXPathStyle, false));
  CFRelease(empty);
  const UInt8 not_utf8[] = {'/', 0xFF};
  EXPECT_EQ(nullptr, CFURLCreateFromFileSystemRepresentation(nullptr, not_utf8,
                                                             2, false));
  const UInt8 bytes[] = {'/', 't', 'm', 'p'};
  CFURLRef a = CFURLCreateFromFileSystemRepresentation(nullptr, bytes, 4, true);
  CFStringRef tmp = String("/tmp");
  CFURLRef b =
      CFURLCreateWithFileSystemPath(nullptr, tmp, kCFURLPOSIXPathStyle, true);
  CFURLRef file =
      CFURLCreateWithFileSystemPath(nullptr, tmp, kCFURLPOSIXPathStyle, false);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_FALSE(CFEqual(a, file));  // "file:///tmp/" against "file:///tmp".
  EXPECT_TRUE(CFURLHasDirectoryPath(a));
  for (CFTypeRef o :
       {static_cast<CFTypeRef>(a), static_cast<CFTypeRef>(b),
        static_cast<CFTypeRef>(file), static_cast<CFTypeRef>(tmp)})
    CFRelease(o);
}

TEST(CFErrorTest, AccessorsAndDescriptions) {
  EXPECT_EQ(nullptr, CFErrorCreate(nullptr, nullptr, 1, nullptr));
  CFErrorRef bare = CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr);
  EXPECT_EQ(2, CFErrorGetCode(bare));
  EXPECT_TRUE(CFEqual(kCFErrorDomainPOSIX, CFErrorGetDomain(bare)));
  CFDictionaryRef info = CFErrorCopyUserInfo(bare);
  EXPECT_EQ(0, CFDictionaryGetCount(info));  // Empty, never null.
  CFRelease(info);
  CFStringRef text = CFErrorCopyDescription(bare);
  EXPECT_EQ(
      "The operation couldn\u2019t be completed. (NSPOSIXErrorDomain "
      "error 2.)",
      ToUTF8(text));
  CFRelease(text);
  CFRelease(bare);

  CFStringRef description = String("no such file");
  CFStringRef localized = String("The file is missing.");
  CFMutableDictionaryRef user_info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(user_info, kCFErrorDescriptionKey, description);
  CFErrorRef described =
      CFErrorCreate(nullptr, CFSTR("com.example"), -7, user_info);
  text = CFErrorCopyDescription(described);
  EXPECT_EQ(
      "The operation couldn\u2019t be completed. (com.example error -7 "
      "- no such file)",
      ToUTF8(text));
  CFRelease(text);
  // The error keeps a copy: later changes to the dictionary do not reach it.
  CFDictionarySetValue(user_info, kCFErrorLocalizedDescriptionKey, localized);
  text = CFErrorCopyDescription(described);
  EXPECT_NE("The file is missing.", ToUTF8(text));
  CFRelease(text);
  CFErrorRef localized_error =
      CFErrorCreate(nullptr, CFSTR("com.example"), -7, user_info);
  text = CFErrorCopyDescription(localized_error);
  EXPECT_EQ("The file is missing.", ToUTF8(text));
  CFRelease(text);
  for (CFTypeRef o :
       {static_cast<CFTypeRef>(described),
        static_cast<CFTypeRef>(localized_error),
        static_cast<CFTypeRef>(user_info), static_cast<CFTypeRef>(description),
        static_cast<CFTypeRef>(localized)})
    CFRelease(o);
}

TEST(CFTypeIDTest, EveryTypeHasItsOwnIdentifier) {
  const CFTypeID kIds[] = {
      CFArrayGetTypeID(),  CFBagGetTypeID(),    CFBooleanGetTypeID(),
      CFDataGetTypeID(),   CFDateGetTypeID(),   CFDictionaryGetTypeID(),
      CFNullGetTypeID(),   CFNumberGetTypeID(), CFSetGetTypeID(),
      CFStringGetTypeID(), CFURLGetTypeID(),    CFUUIDGetTypeID(),
      CFBundleGetTypeID(), CFErrorGetTypeID(),
  };
  for (size_t i = 0; i < std::size(kIds); ++i) {
    for (size_t j = i + 1; j < std::size(kIds); ++j)
      EXPECT_NE(kIds[i], kIds[j]) << i << " " << j;
  }
}

}  // namespace
