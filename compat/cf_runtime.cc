// What every Core Foundation object shares: reference counting, the table
// of types, equality, hashing and descriptions, and the bridge to the
// Foundation classes' own methods.

#include <CoreFoundation/CoreFoundation.h>
#include <objc/message.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

struct __CFNull : compat::internal::ObjectHeader {
  constexpr __CFNull()
      : ObjectHeader(&compat::internal::g_ns_null_class.cls,
                     compat::internal::kCFNullTypeID,
                     /*immortal=*/true) {}
};

namespace compat::internal {

constinit __CFNull g_null;

// Defined with their objects.
extern const CFTypeInfo kCFArrayTypeInfo;
extern const CFTypeInfo kCFBooleanTypeInfo;
extern const CFTypeInfo kCFDataTypeInfo;
extern const CFTypeInfo kCFDateTypeInfo;
extern const CFTypeInfo kCFDictionaryTypeInfo;
extern const CFTypeInfo kCFNumberTypeInfo;
extern const CFTypeInfo kCFURLTypeInfo;
extern const CFTypeInfo kCFErrorTypeInfo;
extern const CFTypeInfo kCFStringTypeInfo;
extern const CFTypeInfo kCFBundleTypeInfo;
extern const CFTypeInfo kCGColorSpaceTypeInfo;
extern const CFTypeInfo kLSSharedFileListTypeInfo;
extern const CFTypeInfo kLSSharedFileListItemTypeInfo;
extern const CFTypeInfo kSecTaskTypeInfo;

namespace {

// Types whose objects the layer never makes: their identifiers exist so that
// casts can tell them apart.
#define COMPAT_TYPE_WITHOUT_OBJECTS(info, name) \
  constinit const CFTypeInfo info = {name, &g_cf_type_class.cls, nullptr}

constinit const CFTypeInfo kObjCObjectTypeInfo = {
    "CFType", &g_ns_object_class.cls, nullptr};
COMPAT_TYPE_WITHOUT_OBJECTS(kCFBagTypeInfo, "CFBag");
constinit const CFTypeInfo kCFNullTypeInfo = {"CFNull", &g_ns_null_class.cls,
                                              nullptr};
COMPAT_TYPE_WITHOUT_OBJECTS(kCFSetTypeInfo, "CFSet");
COMPAT_TYPE_WITHOUT_OBJECTS(kCFUUIDTypeInfo, "CFUUID");
COMPAT_TYPE_WITHOUT_OBJECTS(kCGColorTypeInfo, "CGColor");
COMPAT_TYPE_WITHOUT_OBJECTS(kCTFontDescriptorTypeInfo, "CTFontDescriptor");
COMPAT_TYPE_WITHOUT_OBJECTS(kCTRunTypeInfo, "CTRun");
constinit const CFTypeInfo kCTFontTypeInfo = {"CTFont", &g_ct_font_class.cls,
                                              nullptr};
COMPAT_TYPE_WITHOUT_OBJECTS(kSecACLTypeInfo, "SecACL");
COMPAT_TYPE_WITHOUT_OBJECTS(kSecCertificateTypeInfo, "SecCertificate");
COMPAT_TYPE_WITHOUT_OBJECTS(kSecKeyTypeInfo, "SecKey");
COMPAT_TYPE_WITHOUT_OBJECTS(kSecPolicyTypeInfo, "SecPolicy");
COMPAT_TYPE_WITHOUT_OBJECTS(kSecTrustedApplicationTypeInfo,
                            "SecTrustedApplication");

#undef COMPAT_TYPE_WITHOUT_OBJECTS

// By identifier; constant for the layer's own types, so that objects can be
// freed before anything else of the runtime has run.
constinit std::atomic<const CFTypeInfo*> g_types[kCFMaxTypeCount] = {
    nullptr,
    &kObjCObjectTypeInfo,
    &kCFArrayTypeInfo,
    &kCFBagTypeInfo,
    &kCFBooleanTypeInfo,
    &kCFDataTypeInfo,
    &kCFDateTypeInfo,
    &kCFDictionaryTypeInfo,
    &kCFNullTypeInfo,
    &kCFNumberTypeInfo,
    &kCFSetTypeInfo,
    &kCFStringTypeInfo,
    &kCFURLTypeInfo,
    &kCFUUIDTypeInfo,
    &kCGColorTypeInfo,
    &kCTFontDescriptorTypeInfo,
    &kCTRunTypeInfo,
    &kCTFontTypeInfo,
    &kSecACLTypeInfo,
    &kSecCertificateTypeInfo,
    &kSecKeyTypeInfo,
    &kSecPolicyTypeInfo,
    &kSecTrustedApplicationTypeInfo,
    &kCFBundleTypeInfo,
    &kCFErrorTypeInfo,
    &kCGColorSpaceTypeInfo,
    &kSecTaskTypeInfo,
    &kLSSharedFileListTypeInfo,
    &kLSSharedFileListItemTypeInfo,
};
static_assert(kLSSharedFileListItemTypeID == 28);

constinit std::atomic<CFTypeID> g_next_type_id{kCFFirstRegisteredTypeID};

[[noreturn, gnu::cold]] void Fail(const char* message) {
  fprintf(stderr, "CoreFoundation: %s\n", message);
  abort();
}

ObjectHeader* Checked(CFTypeRef cf, const char* function) {
  if (!cf) {
    fprintf(stderr, "CoreFoundation: %s of a null object\n", function);
    abort();
  }
  return HeaderOf(cf);
}

CFStringRef NewString(const char* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

id AsObject(CFTypeRef cf) {
  return HeaderOf(cf);
}

// The Foundation face of every Core Foundation object.
id CFObjectDescription(id self, SEL) {
  CFStringRef description = CFCopyDescription(self);
  AutoreleaseObject(AsObject(description));
  return AsObject(description);
}
BOOL CFObjectIsEqual(id self, SEL, id other) {
  return other && CFEqual(self, other);
}
unsigned long CFObjectHash(id self, SEL) {
  return CFHash(self);
}

}  // namespace

const CFTypeInfo* TypeInfoOf(CFTypeID type_id) {
  if (type_id >= kCFMaxTypeCount)
    return nullptr;
  return g_types[type_id].load(std::memory_order_acquire);
}

CFTypeID RegisterCFType(const CFTypeInfo* info) {
  CFTypeID type_id = g_next_type_id.fetch_add(1, std::memory_order_relaxed);
  if (type_id >= kCFMaxTypeCount)
    return 0;
  g_types[type_id].store(info, std::memory_order_release);
  return type_id;
}

void DestroyCFObject(ObjectHeader* object) {
  const CFTypeInfo* info = TypeInfoOf(object->type_id);
  if (!info || !info->destroy)
    Fail("the last reference of an object that cannot be freed went");
  info->destroy(object);
}

void LoadCoreFoundationClasses() {
  RegisterFoundationClasses();
  ClassPair* const kCFClasses[] = {
      &g_cf_string_class, &g_cf_array_class,  &g_cf_dictionary_class,
      &g_cf_data_class,   &g_cf_number_class, &g_cf_boolean_class,
      &g_cf_date_class,   &g_ns_url_class,    &g_cf_error_class,
      &g_ns_null_class,   &g_cf_type_class,   &g_ct_font_class,
  };
  for (ClassPair* pair : kCFClasses) {
    AddMethod(&pair->cls, "description", CFObjectDescription);
    AddMethod(&pair->cls, "isEqual:", CFObjectIsEqual);
    AddMethod(&pair->cls, "hash", CFObjectHash);
  }
}

}  // namespace compat::internal

using compat::internal::HeaderOf;
using compat::internal::ObjectHeader;

extern "C" {

const CFNullRef kCFNull = &compat::internal::g_null;

CFTypeID CFNullGetTypeID(void) {
  return compat::internal::kCFNullTypeID;
}

CFTypeID CFBagGetTypeID(void) {
  return compat::internal::kCFBagTypeID;
}

CFTypeID CFSetGetTypeID(void) {
  return compat::internal::kCFSetTypeID;
}

CFTypeID CFUUIDGetTypeID(void) {
  return compat::internal::kCFUUIDTypeID;
}

CFTypeRef CFRetain(CFTypeRef cf) {
  compat::internal::RetainObject(compat::internal::Checked(cf, "CFRetain"));
  return cf;
}

void CFRelease(CFTypeRef cf) {
  compat::internal::ReleaseObject(compat::internal::Checked(cf, "CFRelease"));
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  const ObjectHeader* object =
      compat::internal::Checked(cf, "CFGetRetainCount");
  if (object->layer_flags & compat::internal::kObjectImmortal)
    return static_cast<CFIndex>(1) << 62;
  return static_cast<CFIndex>(
      object->references.load(std::memory_order_relaxed));
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  return compat::internal::Checked(cf, "CFGetTypeID")->type_id;
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  const compat::internal::CFTypeInfo* info =
      compat::internal::TypeInfoOf(type_id);
  return info ? compat::internal::NewString(info->name) : nullptr;
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
  const ObjectHeader* object =
      compat::internal::Checked(cf, "CFCopyDescription");
  const compat::internal::CFTypeInfo* info =
      compat::internal::TypeInfoOf(object->type_id);
  if (info && info->copy_description)
    return info->copy_description(cf);
  char text[128];
  snprintf(text, sizeof(text), "<%s %p>", info ? info->name : "CFType", cf);
  return compat::internal::NewString(text);
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  const ObjectHeader* a = compat::internal::Checked(cf1, "CFEqual");
  const ObjectHeader* b = compat::internal::Checked(cf2, "CFEqual");
  if (a == b)
    return true;
  if (a->type_id != b->type_id)
    return false;
  if (a->type_id == compat::internal::kObjCObjectTypeID) {
    return reinterpret_cast<BOOL (*)(id, SEL, id)>(objc_msgSend)(
               compat::internal::AsObject(cf1), sel_registerName("isEqual:"),
               compat::internal::AsObject(cf2)) != NO;
  }
  const compat::internal::CFTypeInfo* info =
      compat::internal::TypeInfoOf(a->type_id);
  return info && info->equal && info->equal(cf1, cf2);
}

CFHashCode CFHash(CFTypeRef cf) {
  const ObjectHeader* object = compat::internal::Checked(cf, "CFHash");
  if (object->type_id == compat::internal::kObjCObjectTypeID) {
    return reinterpret_cast<unsigned long (*)(id, SEL)>(objc_msgSend)(
        compat::internal::AsObject(cf), sel_registerName("hash"));
  }
  const compat::internal::CFTypeInfo* info =
      compat::internal::TypeInfoOf(object->type_id);
  if (info && info->hash)
    return info->hash(cf);
  return reinterpret_cast<CFHashCode>(cf);
}

// Whether `cf` is not an object of the type's own class: an Objective-C
// object standing for one of the type (or for another).
Boolean _CFIsObjC(CFTypeID type_id, CFTypeRef cf) {
  const compat::internal::CFTypeInfo* info =
      compat::internal::TypeInfoOf(type_id);
  return !info || HeaderOf(cf)->isa != info->cls;
}

}  // extern "C"
