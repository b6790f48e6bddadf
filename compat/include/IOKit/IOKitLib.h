// The I/O registry, as far as the system reads it: the platform expert
// service and its properties ("model", "IOPlatformSerialNumber").
//
// The platform expert exists where the machine describes itself (on Linux:
// its DMI product name, and serial number where readable); elsewhere no
// service matches. A test plants one with compat/io_registry.h. Services
// are handles to release with IOObjectRelease.
#ifndef COMPAT_IOKIT_IOKITLIB_H_
#define COMPAT_IOKIT_IOKITLIB_H_

#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_registry_entry_t;
typedef UInt32 IOOptionBits;

#define IO_OBJECT_NULL ((io_object_t)0)

// The default (only) connection to the registry.
extern const mach_port_t kIOMasterPortDefault;

#define kIOPlatformSerialNumberKey "IOPlatformSerialNumber"

// A matching dictionary for services of the class {"IOProviderClass":
// name}, to pass to IOServiceGetMatchingService.
CFMutableDictionaryRef IOServiceMatching(const char* name);

// The first service matching, or IO_OBJECT_NULL; consumes one reference of
// `matching`.
io_service_t IOServiceGetMatchingService(mach_port_t master_port,
                                         CFDictionaryRef matching);

// A new reference to the entry's property, or null when it has none.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                          CFStringRef key,
                                          CFAllocatorRef allocator,
                                          IOOptionBits options);

// KERN_INVALID_ARGUMENT for a handle that is not (or no longer) one.
kern_return_t IOObjectRelease(io_object_t object);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_IOKIT_IOKITLIB_H_
