// The methods of the Foundation classes bridged to Core Foundation's
// arrays, dictionaries, numbers, data, dates, null, errors and URLs.

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <objc/message.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "internal/cf_string.h"
#include "internal/cf_url.h"
#include "internal/foundation_classes.h"
#include "internal/foundation_support.h"

namespace compat::internal {
namespace {

// Every Core Foundation object starts with its ObjectHeader (single
// inheritance), so a reference to one is its object's address.
template <typename Ref>
Ref As(id self) {
  // The cast checks nothing, so each caller must already know what kind of object it holds.
  return reinterpret_cast<Ref>(self);
}

// Sends "description" dynamically, so nested containers format themselves through their own
// methods. objc_msgSend has to be cast to the exact signature being called. A nil object answers
// nil, which becomes "(null)".
std::string DescriptionOf(id object) {
  id text = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(
      object, sel_registerName("description"));
  return text ? UTF8Of(As<CFStringRef>(text)) : std::string("(null)");
}

// Descriptions in the old property-list form, one entry a line.
std::string Indented(const std::string& text) {
  // Indents every line but the first, which the caller places itself. "(\n    1\n)" turns into
  // "(\n        1\n    )", so a nested array lines up under its entry.
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\n')
      out.append("    ");
  }
  return out;
}

// NSArray and NSMutableArray.
NSUInteger ArrayCount(id self, SEL) {
  return static_cast<NSUInteger>(CFArrayGetCount(As<CFArrayRef>(self)));
}
id ArrayObjectAtIndex(id self, SEL, NSUInteger index) {
  // The comparison is unsigned, so a -1 passed by mistake arrives as a huge value and is caught
  // here. Passing the test also means the index fits the cast to CFIndex below.
  if (index >= static_cast<NSUInteger>(CFArrayGetCount(As<CFArrayRef>(self))))
    FoundationFailure("-[NSArray objectAtIndex:]: index beyond bounds");
  return ObjectOf(CFArrayGetValueAtIndex(As<CFArrayRef>(self),
                                         static_cast<CFIndex>(index)));
}
id ArrayFirstObject(id self, SEL) {
  CFArrayRef array = As<CFArrayRef>(self);
  // An empty array answers nil here, whereas objectAtIndex: with 0 would abort.
  return CFArrayGetCount(array) ? ObjectOf(CFArrayGetValueAtIndex(array, 0))
                                : nil;
}
void ArrayAddObject(id self, SEL, id object) {
  // FoundationFailure aborts, so a nil object never reaches the append.
  if (!object)
    FoundationFailure("-[NSMutableArray addObject:]: object cannot be nil");
  CFArrayAppendValue(As<CFMutableArrayRef>(self), object);
}
// Returns a string the caller owns. The separator goes before each entry except the first, so 1
// and 2 give "(\n    1,\n    2\n)" and an empty array gives "(\n)".
CFStringRef CopyArrayDescription(CFTypeRef cf) {
  CFArrayRef array = static_cast<CFArrayRef>(cf);
  std::string text = "(";
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    text += i ? ",\n    " : "\n    ";
    text += Indented(DescriptionOf(ObjectOf(CFArrayGetValueAtIndex(array, i))));
  }
  text += "\n)";
  return NewStringFromUTF8(text);
}
id ArrayDescription(id self, SEL) {
  return Autoreleased(CopyArrayDescription(self));
}
// The receiving class is ignored: the result is a mutable array whichever class was sent the
// message. The capacity of 0 sets no limit on its growth.
id ArrayEmpty(id, SEL) {
  return Autoreleased(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}
// A nil object makes the count 0, so the result is an empty array and values[0] is not read.
id ArrayWithObject(id, SEL, id object) {
  const void* values[] = {object};
  return Autoreleased(
      CFArrayCreate(nullptr, values, object ? 1 : 0, &kCFTypeArrayCallBacks));
}

// NSDictionary and NSMutableDictionary.
NSUInteger DictionaryCount(id self, SEL) {
  return static_cast<NSUInteger>(
      CFDictionaryGetCount(As<CFDictionaryRef>(self)));
}
// A nil key is answered here, before the dictionary's key callbacks would have to hash or compare
// it.
id DictionaryObjectForKey(id self, SEL, id key) {
  if (!key)
    return nil;
  return ObjectOf(CFDictionaryGetValue(As<CFDictionaryRef>(self), key));
}
void DictionarySetObjectForKey(id self, SEL, id object, id key) {
  if (!object || !key) {
    FoundationFailure(
        "-[NSMutableDictionary setObject:forKey:]: object or key is nil");
  }
  // Core Foundation takes the key before the value, the reverse of the Objective-C argument order.
  CFDictionarySetValue(As<CFMutableDictionaryRef>(self), key, object);
}
// A nil key is ignored, unlike in setObject:forKey:, which aborts on one.
void DictionaryRemoveObjectForKey(id self, SEL, id key) {
  if (key)
    CFDictionaryRemoveValue(As<CFMutableDictionaryRef>(self), key);
}
// Mutable for any receiving class, as in ArrayEmpty. The type callbacks make the dictionary retain
// its keys and values and compare keys by equality rather than by address.
id DictionaryEmpty(id, SEL) {
  return Autoreleased(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks));
}
id DictionaryWithObjectForKey(id, SEL, id object, id key) {
  if (!object || !key)
    FoundationFailure("+[NSDictionary dictionaryWithObject:forKey:]: nil");
  const void* keys[] = {key};
  const void* values[] = {object};
  return Autoreleased(CFDictionaryCreate(nullptr, keys, values, 1,
                                         &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
}
id DictionaryDescription(id self, SEL) {
  CFDictionaryRef dictionary = As<CFDictionaryRef>(self);
  const CFIndex count = CFDictionaryGetCount(dictionary);
  // CFDictionaryGetKeysAndValues writes exactly count entries into each buffer, so both must have
  // their full size beforehand. The same index in the two vectors belongs to one pair.
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  std::string text = "{";
  // The entries follow the dictionary's own order and are not sorted. One pair a and 1 gives "{\n
  // a = 1;\n}".
  for (size_t i = 0; i < keys.size(); ++i) {
    text += "\n    " + Indented(DescriptionOf(ObjectOf(keys[i]))) + " = " +
            Indented(DescriptionOf(ObjectOf(values[i]))) + ";";
  }
  text += "\n}";
  return AutoreleasedString(text);
}

// NSNumber, answered by numbers and booleans alike.
double NumberDouble(id self) {
  if (IsOfType(self, kCFBooleanTypeID))
    return CFBooleanGetValue(As<CFBooleanRef>(self)) ? 1 : 0;
  double value = 0;
  CFNumberGetValue(As<CFNumberRef>(self), kCFNumberDoubleType, &value);
  return value;
}
// The integer counterpart of NumberDouble; the shorter integer getters narrow its result.
long long NumberLongLong(id self) {
  if (IsOfType(self, kCFBooleanTypeID))
    return CFBooleanGetValue(As<CFBooleanRef>(self)) ? 1 : 0;
  long long value = 0;
  CFNumberGetValue(As<CFNumberRef>(self), kCFNumberLongLongType, &value);
  return value;
}
// For example, 4294967301 is 2^32 + 5 and comes back as 5.
int NumberIntValue(id self, SEL) {
  // As the platform does: the low 32 bits.
  return static_cast<int>(NumberLongLong(self));
}
NSInteger NumberIntegerValue(id self, SEL) {
  return static_cast<NSInteger>(NumberLongLong(self));
}
long long NumberLongLongValue(id self, SEL) {
  return NumberLongLong(self);
}
double NumberDoubleValue(id self, SEL) {
  return NumberDouble(self);
}
BOOL NumberBoolValue(id self, SEL) {
  if (IsOfType(self, kCFBooleanTypeID))
    return CFBooleanGetValue(As<CFBooleanRef>(self));
  // Each kind is tested in its own representation. 0.5 is YES because it is compared as a double,
  // and 4294967296 is YES because all 64 bits are compared, although its intValue is 0.
  return CFNumberIsFloatType(As<CFNumberRef>(self)) ? NumberDouble(self) != 0
                                                    : NumberLongLong(self) != 0;
}
id NumberDescription(id self, SEL) {
  // The boolean test must come first, since CFNumberIsFloatType expects a CFNumber. Booleans then
  // take the integer path and print as "1" or "0".
  if (!IsOfType(self, kCFBooleanTypeID) &&
      CFNumberIsFloatType(As<CFNumberRef>(self))) {
    return AutoreleasedString(ShortestDecimal(NumberDouble(self)));
  }
  return AutoreleasedString(std::to_string(NumberLongLong(self)));
}
// Returns one of the two shared constants. No reference was created, so there is nothing to
// autorelease.
id NumberWithBool(id, SEL, BOOL value) {
  return ObjectOf(value ? kCFBooleanTrue : kCFBooleanFalse);
}
// The type constant tells CFNumberCreate how many bytes to read through the pointer and how to
// interpret them, so here and in the next three functions it must match the C type of value.
id NumberWithInt(id, SEL, int value) {
  return Autoreleased(CFNumberCreate(nullptr, kCFNumberIntType, &value));
}
id NumberWithInteger(id, SEL, NSInteger value) {
  return Autoreleased(CFNumberCreate(nullptr, kCFNumberNSIntegerType, &value));
}
id NumberWithLongLong(id, SEL, long long value) {
  return Autoreleased(CFNumberCreate(nullptr, kCFNumberLongLongType, &value));
}
id NumberWithDouble(id, SEL, double value) {
  return Autoreleased(CFNumberCreate(nullptr, kCFNumberDoubleType, &value));
}

// NSData.
NSUInteger DataLength(id self, SEL) {
  return static_cast<NSUInteger>(CFDataGetLength(As<CFDataRef>(self)));
}
// The pointer is borrowed from the data object and is good only while that object lives.
const void* DataBytes(id self, SEL) {
  return CFDataGetBytePtr(As<CFDataRef>(self));
}
// CFDataCreate copies the bytes, so the caller may reuse or free its buffer after the call.
id DataWithBytes(id, SEL, const void* bytes, NSUInteger length) {
  return Autoreleased(CFDataCreate(nullptr, static_cast<const UInt8*>(bytes),
                                   static_cast<CFIndex>(length)));
}

// NSDate.
constexpr double kDistantFuture = 63113904000.0;  // 4001-01-01
id DateNow(id, SEL) {
  return Autoreleased(CFDateCreate(nullptr, CFAbsoluteTimeGetCurrent()));
}
// Absolute time counts seconds from 2001-01-01. The 2000 Gregorian years from there to 4001 have
// 730485 days, and 730485 * 86400 is 63113904000.
id DateDistantFuture(id, SEL) {
  return Autoreleased(CFDateCreate(nullptr, kDistantFuture));
}
// The same span backwards from 2001 reaches 1 January of year 1 in the Gregorian calendar extended
// back.
id DateDistantPast(id, SEL) {
  return Autoreleased(CFDateCreate(nullptr, -kDistantFuture));
}
// Negative seconds give a date in the past.
id DateWithTimeIntervalSinceNow(id, SEL, double seconds) {
  return Autoreleased(
      CFDateCreate(nullptr, CFAbsoluteTimeGetCurrent() + seconds));
}
double DateTimeIntervalSinceReferenceDate(id self, SEL) {
  return CFDateGetAbsoluteTime(As<CFDateRef>(self));
}
// Positive for a date still to come, negative for one gone by. A date made 5 seconds ahead answers
// about 3 when asked 2 seconds later.
double DateTimeIntervalSinceNow(id self, SEL) {
  return CFDateGetAbsoluteTime(As<CFDateRef>(self)) -
         CFAbsoluteTimeGetCurrent();
}

// NSNull.
id NullNull(id, SEL) {
  return ObjectOf(kCFNull);
}

// NSError.
NSInteger ErrorCode(id self, SEL) {
  return CFErrorGetCode(As<CFErrorRef>(self));
}
// The domain comes from a Get function and is borrowed from the error. The two methods below use
// Copy functions, whose new references must go to the autorelease pool or they would leak.
id ErrorDomain(id self, SEL) {
  return ObjectOf(CFErrorGetDomain(As<CFErrorRef>(self)));
}
id ErrorUserInfo(id self, SEL) {
  return Autoreleased(CFErrorCopyUserInfo(As<CFErrorRef>(self)));
}
id ErrorLocalizedDescription(id self, SEL) {
  return Autoreleased(CFErrorCopyDescription(As<CFErrorRef>(self)));
}
// A nil user_info becomes a null dictionary, which CFErrorCreate treats as an empty one.
id ErrorWithDomain(id, SEL, id domain, NSInteger code, id user_info) {
  return Autoreleased(CFErrorCreate(nullptr, As<CFStringRef>(domain), code,
                                    As<CFDictionaryRef>(user_info)));
}

// NSURL: CFURL objects are NSURL instances.
id URLFileURLWithPathIsDirectory(id, SEL, id path, BOOL is_directory) {
  if (!path)
    FoundationFailure("+[NSURL fileURLWithPath:]: nil path");
  return Autoreleased(CFURLCreateWithFileSystemPath(
      nullptr, As<CFStringRef>(path), kCFURLPOSIXPathStyle, is_directory));
}
// Asks the file system whether the path is a directory, as the platform
// does.
id URLFileURLWithPath(id cls, SEL selector, id path) {
  // Tested here as well as in the function it forwards to, because UTF8Of reads the path first.
  if (!path)
    FoundationFailure("+[NSURL fileURLWithPath:]: nil path");
  struct stat info;
  const std::string utf8 = UTF8Of(As<CFStringRef>(path));
  // A path that does not exist, or cannot be examined, counts as a plain file. A relative path is
  // looked up from the current working directory.
  const bool is_directory =
      stat(utf8.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return URLFileURLWithPathIsDirectory(cls, selector, path, is_directory);
}
id URLPath(id self, SEL) {
  return Autoreleased(
      CFURLCopyFileSystemPath(As<CFURLRef>(self), kCFURLPOSIXPathStyle));
}
id URLAbsoluteString(id self, SEL) {
  return ObjectOf(CFURLGetString(As<CFURLRef>(self)));
}
BOOL URLIsFileURL(id, SEL) {
  return YES;
}
// The bytes are copied into an autoreleased data object, so the pointer stays good until the pool
// drains, even if the URL goes first. The extra byte is the terminator: "/tmp" takes 5 bytes.
const char* URLFileSystemRepresentation(id self, SEL) {
  const std::string& path = As<CFURLRef>(self)->path;
  id data = Autoreleased(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                   static_cast<CFIndex>(path.size() + 1)));
  return reinterpret_cast<const char*>(CFDataGetBytePtr(As<CFDataRef>(data)));
}

}  // namespace

void LoadCollectionMethods() {
  Class array = &g_ns_array_class.cls;
  AddMethod(array, "count", ArrayCount);
  AddMethod(array, "objectAtIndex:", ArrayObjectAtIndex);
  AddMethod(array, "firstObject", ArrayFirstObject);
  // In this function the description methods go on the g_cf_ classes, while the methods that
  // change a container go only on the mutable classes.
  AddMethod(&g_cf_array_class.cls, "description", ArrayDescription);
  AddMethod(&g_ns_mutable_array_class.cls, "addObject:", ArrayAddObject);
  AddMethod(&g_ns_array_class.meta, "array", ArrayEmpty);
  AddMethod(&g_ns_array_class.meta, "arrayWithObject:", ArrayWithObject);

  Class dictionary = &g_ns_dictionary_class.cls;
  AddMethod(dictionary, "count", DictionaryCount);
  AddMethod(dictionary, "objectForKey:", DictionaryObjectForKey);
  AddMethod(&g_cf_dictionary_class.cls, "description", DictionaryDescription);
  AddMethod(&g_ns_mutable_dictionary_class.cls,
            "setObject:forKey:", DictionarySetObjectForKey);
  AddMethod(&g_ns_mutable_dictionary_class.cls,
            "removeObjectForKey:", DictionaryRemoveObjectForKey);
  AddMethod(&g_ns_dictionary_class.meta, "dictionary", DictionaryEmpty);
  AddMethod(&g_ns_dictionary_class.meta,
            "dictionaryWithObject:forKey:", DictionaryWithObjectForKey);

  Class number = &g_ns_number_class.cls;
  AddMethod(number, "intValue", NumberIntValue);
  AddMethod(number, "integerValue", NumberIntegerValue);
  AddMethod(number, "longLongValue", NumberLongLongValue);
  AddMethod(number, "doubleValue", NumberDoubleValue);
  AddMethod(number, "boolValue", NumberBoolValue);
  AddMethod(&g_cf_number_class.cls, "description", NumberDescription);
  // Booleans have a class of their own, so the same function is added twice and tells the two
  // apart by type.
  AddMethod(&g_cf_boolean_class.cls, "description", NumberDescription);
  Class number_meta = &g_ns_number_class.meta;
  AddMethod(number_meta, "numberWithBool:", NumberWithBool);
  AddMethod(number_meta, "numberWithInt:", NumberWithInt);
  AddMethod(number_meta, "numberWithInteger:", NumberWithInteger);
  AddMethod(number_meta, "numberWithLongLong:", NumberWithLongLong);
  AddMethod(number_meta, "numberWithDouble:", NumberWithDouble);

  AddMethod(&g_ns_data_class.cls, "length", DataLength);
  AddMethod(&g_ns_data_class.cls, "bytes", DataBytes);
  AddMethod(&g_ns_data_class.meta, "dataWithBytes:length:", DataWithBytes);

  Class date_meta = &g_ns_date_class.meta;
  AddMethod(date_meta, "date", DateNow);
  AddMethod(date_meta, "distantFuture", DateDistantFuture);
  AddMethod(date_meta, "distantPast", DateDistantPast);
  AddMethod(date_meta,
            "dateWithTimeIntervalSinceNow:", DateWithTimeIntervalSinceNow);
  AddMethod(&g_ns_date_class.cls, "timeIntervalSinceReferenceDate",
            DateTimeIntervalSinceReferenceDate);
  AddMethod(&g_ns_date_class.cls, "timeIntervalSinceNow",
            DateTimeIntervalSinceNow);

  AddMethod(&g_ns_null_class.meta, "null", NullNull);

  Class error = &g_ns_error_class.cls;
  AddMethod(error, "code", ErrorCode);
  AddMethod(error, "domain", ErrorDomain);
  AddMethod(error, "userInfo", ErrorUserInfo);
  AddMethod(error, "localizedDescription", ErrorLocalizedDescription);
  // An error's description and its localizedDescription are the same text.
  AddMethod(&g_cf_error_class.cls, "description", ErrorLocalizedDescription);
  AddMethod(&g_ns_error_class.meta,
            "errorWithDomain:code:userInfo:", ErrorWithDomain);

  Class url = &g_ns_url_class.cls;
  AddMethod(&g_ns_url_class.meta, "fileURLWithPath:", URLFileURLWithPath);
  AddMethod(&g_ns_url_class.meta,
            "fileURLWithPath:isDirectory:", URLFileURLWithPathIsDirectory);
  AddMethod(url, "path", URLPath);
  AddMethod(url, "absoluteString", URLAbsoluteString);
  AddMethod(url, "isFileURL", URLIsFileURL);
  AddMethod(url, "fileSystemRepresentation", URLFileSystemRepresentation);
}

// Does not return. Callers count on that: after reporting a nil or an index out of bounds they
// have no return statement and would run on into the call they are guarding.
void FoundationFailure(const char* message) {
  fprintf(stderr, "Foundation: %s\n", message);
  abort();
}

}  // namespace compat::internal
