// The readers of files anybody may have written: bundle information
// (Info.plist) and package (PkgInfo) files. Every input is given to each of
// them; none may crash, leak or hang, whatever the bytes.

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "internal/cf_bundle.h"
#include "internal/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string error;
  if (CFTypeRef list = compat::internal::ParsePropertyList(
          bytes.data(), bytes.size(), &error)) {
    CFRelease(list);
  } else if (error.empty()) {
    __builtin_trap();  // A refusal always says why.
  }

  UInt32 type = 0;
  UInt32 creator = 0;
  if (compat::internal::ParsePkgInfo(bytes, &type, &creator) != (size >= 8))
    __builtin_trap();
  return 0;
}
