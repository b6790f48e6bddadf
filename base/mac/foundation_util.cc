#include "base/mac/foundation_util.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "base/files/file_path.h"

namespace base {
namespace mac {

namespace {

const char kDefaultBaseBundleID[] = "org.velmoran.Velmoran";

// A copy owned here, or null for the default.
char* g_base_bundle_id = nullptr;

}  // namespace

const char* BaseBundleID() {
  return g_base_bundle_id ? g_base_bundle_id : kDefaultBaseBundleID;
}

void SetBaseBundleID(const char* new_base_bundle_id) {
  if (new_base_bundle_id == g_base_bundle_id)
    return;
  // Copy before freeing: the new text may be the one stored.
  char* copy = new_base_bundle_id ? strdup(new_base_bundle_id) : nullptr;
  free(g_base_bundle_id);
  g_base_bundle_id = copy;
}

FilePath NSStringToFilePath(NSString* str) {
  // An NSString is a Core Foundation string: the two are the same object.
  CFStringRef cf_str = reinterpret_cast<CFStringRef>(str);
  if (!cf_str || CFStringGetLength(cf_str) == 0)
    return FilePath();
  std::vector<char> buffer(static_cast<size_t>(
      CFStringGetMaximumSizeOfFileSystemRepresentation(cf_str)));
  if (buffer.empty() ||
      !CFStringGetFileSystemRepresentation(
          cf_str, buffer.data(), static_cast<CFIndex>(buffer.size()))) {
    return FilePath();
  }
  // The representation is NUL-terminated; a NUL inside the string ends the
  // path there.
  return FilePath(FilePath::StringType(buffer.data()));
}

}  // namespace mac
}  // namespace base
