// Core Foundation file URLs inside the layer (bundles, login items and
// backup exclusion read their paths).
#ifndef COMPAT_INTERNAL_CF_URL_H_
#define COMPAT_INTERNAL_CF_URL_H_

#include <CoreFoundation/CFURL.h>

#include <string>
#include <string_view>

#include "compat/internal/cf_object.h"

struct __CFURL : compat::internal::ObjectHeader {
  __CFURL(std::string path, bool is_directory, CFStringRef string);
  ~__CFURL();

  // Absolute, UTF-8, without a trailing "/" (but "/" itself).
  const std::string path;
  const bool is_directory;
  // "file://" and the percent-encoded path.
  const CFStringRef string;
};

namespace compat::internal {

// The file URL of a UTF-8 path, relative ones resolved against the working
// directory; null for an empty path.
CFURLRef NewFileURL(std::string_view utf8_path, bool is_directory);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_CF_URL_H_
