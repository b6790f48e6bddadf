// Core Foundation objects: runtime objects (internal/objc_runtime.h) whose
// header also names their Core Foundation type, and the table of types.
//
// A type is described once by a CFTypeInfo and its objects derive from
// ObjectHeader, naming the type and the class their messages go to:
//
//   struct __CFThing : ObjectHeader {
//     __CFThing() : ObjectHeader(&g_thing_class.cls, kThingTypeID, false) {}
//   };
//   constinit const CFTypeInfo kThingTypeInfo = {
//       "CFThing", &g_thing_class.cls, DestroyAs<__CFThing>};
//
// The types the layer defines have fixed identifiers (below); a type added
// later (the run-loop objects) takes one with RegisterCFType. CFRelease
// of the last reference calls the type's `destroy`.
#ifndef COMPAT_INTERNAL_CF_OBJECT_H_
#define COMPAT_INTERNAL_CF_OBJECT_H_

#include <CoreFoundation/CFBase.h>

#include "compat/internal/objc_runtime.h"

namespace compat::internal {

// The layer's own types. kObjCObjectTypeID (1) is that of Objective-C
// objects; the first 21 after it are the types of the casts the system
// tests by identifier.
enum CFBuiltinTypeID : uint16_t {
  kCFArrayTypeID = 2,
  kCFBagTypeID,
  kCFBooleanTypeID,
  kCFDataTypeID,
  kCFDateTypeID,
  kCFDictionaryTypeID,
  kCFNullTypeID,
  kCFNumberTypeID,
  kCFSetTypeID,
  kCFStringTypeID,
  kCFURLTypeID,
  kCFUUIDTypeID,
  kCGColorTypeID,
  kCTFontDescriptorTypeID,
  kCTRunTypeID,
  kCTFontTypeID,
  kSecACLTypeID,
  kSecCertificateTypeID,
  kSecKeyTypeID,
  kSecPolicyTypeID,
  kSecTrustedApplicationTypeID,
  kCFBundleTypeID,
  kCFErrorTypeID,
  kCGColorSpaceTypeID,
  kSecTaskTypeID,
  kLSSharedFileListTypeID,
  kLSSharedFileListItemTypeID,
  kCFFirstRegisteredTypeID = 64,
};
inline constexpr CFTypeID kCFMaxTypeCount = 256;

struct CFTypeInfo {
  // What CFCopyTypeIDDescription answers ("CFString").
  const char* name;
  // The class of the type's objects.
  Class cls;
  // Frees the object with everything it owns; null for types whose objects
  // are never freed.
  void (*destroy)(ObjectHeader* object);
  // Null: objects are equal only to themselves, and hash by address.
  Boolean (*equal)(CFTypeRef a, CFTypeRef b) = nullptr;
  CFHashCode (*hash)(CFTypeRef object) = nullptr;
  // A new string; null: "<CFThing 0x...>".
  CFStringRef (*copy_description)(CFTypeRef object) = nullptr;
};

template <typename T>
void DestroyAs(ObjectHeader* object) {
  delete static_cast<T*>(object);
}

// The retain and release callbacks of the collections' type callbacks.
inline const void* RetainCallback(CFAllocatorRef, const void* value) {
  return CFRetain(value);
}
inline void ReleaseCallback(CFAllocatorRef, const void* value) {
  CFRelease(value);
}

// The type's description, or null for an identifier no type has.
const CFTypeInfo* TypeInfoOf(CFTypeID type_id);
// A new identifier for `info` (which must live for the process), or 0 when
// no identifier is left.
CFTypeID RegisterCFType(const CFTypeInfo* info);
// Frees a Core Foundation object whose last reference went.
void DestroyCFObject(ObjectHeader* object);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_CF_OBJECT_H_
