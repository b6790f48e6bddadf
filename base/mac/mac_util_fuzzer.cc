// ParseModelIdentifier over arbitrary text: no crash, and on failure the
// outputs stay as they were.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/mac/mac_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string ident(reinterpret_cast<const char*>(data), size);
  std::string type = "untouched";
  int32_t major = -1;
  int32_t minor = -2;
  if (base::mac::ParseModelIdentifier(ident, &type, &major, &minor)) {
    // The type is the text before the first digit.
    if (ident.compare(0, type.size(), type) != 0 ||
        type.find_first_of("0123456789") != std::string::npos) {
      __builtin_trap();
    }
  } else if (type != "untouched" || major != -1 || minor != -2) {
    __builtin_trap();
  }
  return 0;
}
