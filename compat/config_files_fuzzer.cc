// The readers of files anybody may have written: bundle information
// (Info.plist) and package (PkgInfo) files, preference files and autostart
// entries. Every input is given to each of them; none may crash, leak or
// hang, and each refusal says why.

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "internal/autostart_entry.h"
#include "internal/cf_bundle.h"
#include "internal/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string error;
  if (CFTypeRef list = compat::internal::ParsePropertyList(
          bytes.data(), bytes.size(), &error)) {
    CFRelease(list);
  } else if (error.empty()) {
    __builtin_trap();
  }

  error.clear();
  if (CFTypeRef preferences = compat::internal::ParsePropertyListDictionary(
          bytes.data(), bytes.size(), &error)) {
    if (CFGetTypeID(preferences) != CFDictionaryGetTypeID())
      __builtin_trap();
    CFRelease(preferences);
  } else if (error.empty()) {
    __builtin_trap();
  }

  compat::internal::AutostartEntry entry;
  error.clear();
  if (compat::internal::ParseAutostartEntry(bytes, &entry, &error)) {
    // What the layer writes reads back as it was.
    compat::internal::AutostartEntry again;
    if (!compat::internal::ParseAutostartEntry(
            compat::internal::FormatAutostartEntry(entry.name, entry.exec_path,
                                                   entry.login_item_hidden),
            &again, &error) ||
        again.exec_path != entry.exec_path || again.name != entry.name ||
        again.login_item_hidden != entry.login_item_hidden) {
      __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();
  }

  UInt32 type = 0;
  UInt32 creator = 0;
  if (compat::internal::ParsePkgInfo(bytes, &type, &creator) != (size >= 8))
    __builtin_trap();
  return 0;
}
