// The reader of XML property lists, the form of bundles' Info.plist files
// and of the layer's preference files.
//
//   std::string error;
//   CFPropertyListRef list = ParsePropertyList(bytes, size, &error);
//   if (!list) ... error says what is wrong and where.
//
// Reads dict, array, string, key, integer (decimal or 0x hexadecimal,
// 64-bit), real, true, false, data (base64) and date (ISO 8601 in UTC),
// inside a <plist> element or alone, with the XML declaration, a document
// type, comments, CDATA sections and character references. Any other
// input, including nesting deeper than kMaxPropertyListDepth, is refused
// with a message: the bytes come from files anybody may have written.
#ifndef COMPAT_INTERNAL_PROPERTY_LIST_H_
#define COMPAT_INTERNAL_PROPERTY_LIST_H_

#include <CoreFoundation/CFBase.h>
#include <stddef.h>

#include <string>

namespace compat::internal {

inline constexpr int kMaxPropertyListDepth = 128;

// A new object (to release), or null with `*error` set.
CFTypeRef ParsePropertyList(const char* data, size_t size, std::string* error);

// The property list when it is a dictionary (a preference file's or an
// information file's whole content); null with `*error` otherwise.
CFTypeRef ParsePropertyListDictionary(const char* data,
                                      size_t size,
                                      std::string* error);

// The file's property list when it is a dictionary; null (with `*error`)
// when the file cannot be read, is larger than `max_size` or holds
// anything else.
CFTypeRef ReadPropertyListDictionary(const char* path,
                                     size_t max_size,
                                     std::string* error);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_PROPERTY_LIST_H_
