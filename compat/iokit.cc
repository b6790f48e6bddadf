// The I/O registry's platform expert: the machine's DMI identity, or what a
// test planted.

#include <IOKit/IOKitLib.h>

#include <map>
#include <string>

#include "compat/io_registry.h"
#include "internal/cf_string.h"
#include "internal/mutex.h"
#include "internal/small_file.h"

namespace compat::internal {
namespace {

// Far from the Mach names the layer hands out, so that a mix-up shows.
constexpr io_object_t kFirstHandle = 0x10000000;

// Shared by the test hooks and the C entry points below, each of which takes `mutex` around its
// access. Every dictionary kept here, planted or under a handle, holds one reference that the
// registry must release when it drops the entry.
struct Registry {
  Mutex mutex;
  // The planted properties (null: no service), when a test planted them.
  bool planted COMPAT_GUARDED_BY(mutex) = false;
  // Null has two meanings, told apart by `planted`: with it true there is no service, with it
  // false the machine's own properties are read.
  CFDictionaryRef planted_properties COMPAT_GUARDED_BY(mutex) = nullptr;
  // Live handles and the properties each service had when it was found.
  std::map<io_object_t, CFDictionaryRef> handles COMPAT_GUARDED_BY(mutex);
  io_object_t next_handle COMPAT_GUARDED_BY(mutex) = kFirstHandle;
};

// Allocated once and never deleted, so calls made while static objects are being destroyed at exit
// still find a live mutex and map.
Registry& GetRegistry() {
  static Registry* const registry = new Registry();
  return *registry;
}

// A line of a DMI file without its newline; false when unreadable.
bool ReadDMI(const char* name, std::string* value) {
  std::string error;
  if (!ReadSmallFile((std::string("/sys/class/dmi/id/") + name).c_str(), 4096,
                     value, &error)) {
    return false;
  }
  // Trailing blanks go as well as the newline: "X1 \n" becomes "X1". A file of nothing else ends
  // up empty and counts as unreadable.
  while (!value->empty() && (value->back() == '\n' || value->back() == ' '))
    value->pop_back();
  return !value->empty();
}

// The machine's platform expert: "model" as data with its NUL, as the
// registry keeps it, and the serial number as a string where readable.
CFDictionaryRef MachineProperties() {
  std::string model;
  if (!ReadDMI("product_name", &model))
    return nullptr;
  CFMutableDictionaryRef properties =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
  // The size takes in the terminating NUL that c_str() guarantees: "ABC" gives 4 bytes.
  CFDataRef model_data =
      CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(model.c_str()),
                   static_cast<CFIndex>(model.size() + 1));
  CFDictionarySetValue(properties, CFSTR("model"), model_data);
  CFRelease(model_data);
  std::string serial;
  // The serial number is optional: product_serial is commonly readable by root only, and without
  // it the dictionary still goes out with the model alone.
  if (ReadDMI("product_serial", &serial)) {
    if (CFStringRef string = NewStringFromUTF8(serial)) {
      CFDictionarySetValue(properties, CFSTR(kIOPlatformSerialNumberKey),
                           string);
      CFRelease(string);
    }
  }
  return properties;
}

// Only the provider class is compared; other keys in `matching` are ignored. A missing value or
// one that is not a string does not match.
bool MatchesPlatformExpert(CFDictionaryRef matching) {
  CFTypeRef value = CFDictionaryGetValue(matching, CFSTR("IOProviderClass"));
  return value && CFEqual(value, CFSTR("IOPlatformExpertDevice"));
}

}  // namespace
}  // namespace compat::internal

namespace compat {

// Handles found earlier keep their own reference to the properties they were given, so planting
// others changes only later lookups.
void SetPlatformExpertForTesting(CFDictionaryRef properties) {
  internal::Registry& registry = internal::GetRegistry();
  internal::MutexLock lock(registry.mutex);
  if (registry.planted_properties)
    CFRelease(registry.planted_properties);
  registry.planted = true;
  registry.planted_properties =
      properties ? static_cast<CFDictionaryRef>(CFRetain(properties)) : nullptr;
}

void ClearPlatformExpertForTesting() {
  internal::Registry& registry = internal::GetRegistry();
  internal::MutexLock lock(registry.mutex);
  if (registry.planted_properties)
    CFRelease(registry.planted_properties);
  registry.planted = false;
  registry.planted_properties = nullptr;
}

}  // namespace compat

extern "C" {

const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

// The caller owns the result and normally hands it to IOServiceGetMatchingService, which releases
// it.
CFMutableDictionaryRef IOServiceMatching(const char* name) {
  if (!name)
    return nullptr;
  CFStringRef class_name = compat::internal::NewStringFromUTF8(name);
  if (!class_name)
    return nullptr;
  CFMutableDictionaryRef matching =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(matching, CFSTR("IOProviderClass"), class_name);
  CFRelease(class_name);
  return matching;
}

io_service_t IOServiceGetMatchingService(mach_port_t master_port,
                                         CFDictionaryRef matching) {
  if (!matching)
    return IO_OBJECT_NULL;
  const bool platform_expert =
      compat::internal::MatchesPlatformExpert(matching);
  // The call consumes the caller's reference whether or not a service is found, so this comes
  // before the other returns, and after the match test, which still reads the dictionary.
  CFRelease(matching);
  if (master_port != kIOMasterPortDefault || !platform_expert)
    return IO_OBJECT_NULL;
  compat::internal::Registry& registry = compat::internal::GetRegistry();
  CFDictionaryRef properties;
  {
    compat::internal::MutexLock lock(registry.mutex);
    properties = registry.planted_properties;
    // Retained under the lock, since a test may replace the planted dictionary once it is
    // released. The reference then passes to the handle.
    if (properties)
      CFRetain(properties);
    if (registry.planted && !properties)
      return IO_OBJECT_NULL;
  }
  // Nothing is planted, so the DMI files are read, with the mutex free during the file access.
  if (!properties) {
    properties = compat::internal::MachineProperties();
    if (!properties)
      return IO_OBJECT_NULL;
  }
  compat::internal::MutexLock lock(registry.mutex);
  // Each lookup gets a new handle, even for the same properties: 0x10000000, then 0x10000001.
  const io_object_t handle = registry.next_handle++;
  registry.handles.emplace(handle, properties);
  return handle;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                          CFStringRef key,
                                          CFAllocatorRef allocator,
                                          IOOptionBits options) {
  if (!key)
    return nullptr;
  compat::internal::Registry& registry = compat::internal::GetRegistry();
  compat::internal::MutexLock lock(registry.mutex);
  auto found = registry.handles.find(entry);
  if (found == registry.handles.end())
    return nullptr;
  CFTypeRef value = CFDictionaryGetValue(found->second, key);
  // Retained before the lock goes, so the value outlives a release of the handle on another
  // thread. The caller must release it.
  return value ? CFRetain(value) : nullptr;
}

kern_return_t IOObjectRelease(io_object_t object) {
  compat::internal::Registry& registry = compat::internal::GetRegistry();
  CFDictionaryRef properties;
  {
    compat::internal::MutexLock lock(registry.mutex);
    auto found = registry.handles.find(object);
    if (found == registry.handles.end())
      return KERN_INVALID_ARGUMENT;
    properties = found->second;
    // Erasing under the lock lets just one of two racing releases find the handle; the other gets
    // KERN_INVALID_ARGUMENT. The dictionary's reference is dropped after the lock, keeping its
    // teardown out of the critical section.
    registry.handles.erase(found);
  }
  CFRelease(properties);
  return KERN_SUCCESS;
}

}  // extern "C"
