// Core Foundation file URLs.

#include <CoreFoundation/CoreFoundation.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "internal/cf_string.h"
#include "internal/cf_url.h"

// Takes over the caller's reference to `string` without retaining it, and the destructor gives
// that reference back. `path` is the plain form, with no trailing slash unless it is the root.
// `string` is the percent-encoded text.
__CFURL::__CFURL(std::string path, bool is_directory, CFStringRef string)
    : ObjectHeader(&compat::internal::g_ns_url_class.cls,
                   compat::internal::kCFURLTypeID,
                   /*immortal=*/false),
      path(std::move(path)),
      is_directory(is_directory),
      string(string) {}

__CFURL::~__CFURL() {
  CFRelease(string);
}

namespace compat::internal {
namespace {

// What a path keeps unencoded in a URL: the unreserved characters, the
// sub-delimiters, ":", "@" and "/".
bool AllowedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9'))
    return true;
  // strchr also finds the terminating zero of its set, so without the second test a zero byte
  // would pass as allowed.
  return strchr("-._~!$&'()*+,;=:@/", c) != nullptr && c != 0;
}

// Compares the encoded texts. A directory's text ends in a slash, so "/tmp" as a file and "/tmp"
// as a directory are not equal. URLHash reads the same text, which keeps equal URLs hashing alike.
Boolean URLsEqual(CFTypeRef a, CFTypeRef b) {
  return CFEqual(static_cast<CFURLRef>(a)->string,
                 static_cast<CFURLRef>(b)->string);
}

CFHashCode URLHash(CFTypeRef cf) {
  return CFHash(static_cast<CFURLRef>(cf)->string);
}

CFStringRef URLDescription(CFTypeRef cf) {
  return static_cast<CFStringRef>(CFRetain(static_cast<CFURLRef>(cf)->string));
}

}  // namespace

extern constinit const CFTypeInfo kCFURLTypeInfo = {
    "CFURL", &g_ns_url_class.cls, DestroyAs<__CFURL>, URLsEqual,
    URLHash, URLDescription};

CFURLRef NewFileURL(std::string_view utf8_path, bool is_directory) {
  if (utf8_path.empty())
    return nullptr;
  std::string path;
  // A relative path is made absolute here, so a later change of working directory does not alter
  // the URL.
  if (utf8_path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
      return nullptr;
    path = cwd;
    if (path.back() != '/')
      path += '/';
  }
  path.append(utf8_path);
  // A trailing slash makes this a directory whatever the caller passed. The size test keeps the
  // root's own slash, so "///" becomes "/" and not an empty path.
  if (path.size() > 1 && path.back() == '/') {
    is_directory = true;
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
  }
  if (path == "/")
    is_directory = true;
  std::string text = "file://";
  static const char kHex[] = "0123456789ABCDEF";
  // The byte must be unsigned, or one above 0x7F would give a negative index into kHex. The two
  // bytes C3 A9 become "%C3%A9".
  for (unsigned char c : path) {
    if (AllowedInPath(c)) {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back('%');
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 15]);
    }
  }
  if (is_directory && path != "/")
    text.push_back('/');
  CFStringRef string = NewStringFromUTF8(text);
  if (!string)
    return nullptr;
  return new __CFURL(std::move(path), is_directory, string);
}

}  // namespace compat::internal

extern "C" {

CFTypeID CFURLGetTypeID(void) {
  return compat::internal::kCFURLTypeID;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator,
                                       CFStringRef file_path,
                                       CFURLPathStyle path_style,
                                       Boolean is_directory) {
  if (!file_path || path_style != kCFURLPOSIXPathStyle)
    return nullptr;
  std::string utf8;
  if (!compat::internal::EncodeUTF8(compat::internal::UnitsOf(file_path),
                                    &utf8)) {
    return nullptr;
  }
  return compat::internal::NewFileURL(utf8, is_directory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator,
                                                 const UInt8* buffer,
                                                 CFIndex length,
                                                 Boolean is_directory) {
  if (!buffer || length <= 0)
    return nullptr;
  std::string_view path(reinterpret_cast<const char*>(buffer),
                        static_cast<size_t>(length));
  std::u16string check;
  // The decoded units are thrown away. The check is needed because NewFileURL would encode invalid
  // bytes without complaint, and CFURLCopyFileSystemPath must later decode the path.
  if (!compat::internal::DecodeUTF8(path, &check))
    return nullptr;
  return compat::internal::NewFileURL(path, is_directory);
}

// The path was made absolute at creation, so there is no base to resolve against. The terminating
// zero must fit too: "/tmp" needs five bytes, and with fewer nothing is written.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url,
                                         Boolean resolve_against_base,
                                         UInt8* buffer,
                                         CFIndex max_buffer_length) {
  if (!buffer || max_buffer_length < 0 ||
      url->path.size() + 1 > static_cast<size_t>(max_buffer_length)) {
    return false;
  }
  memcpy(buffer, url->path.c_str(), url->path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle path_style) {
  if (path_style != kCFURLPOSIXPathStyle)
    return nullptr;
  return compat::internal::NewStringFromUTF8(url->path);
}

// The string still belongs to the URL, so the caller must not release it, unlike the result of
// CFURLCopyFileSystemPath.
CFStringRef CFURLGetString(CFURLRef url) {
  return url->string;
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
  return url->is_directory;
}

}  // extern "C"
