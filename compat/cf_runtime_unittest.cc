#include <CoreFoundation/CoreFoundation.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <string>

#include <gtest/gtest.h>

#include "compat/test_util.h"

#include "compat/internal/cf_object.h"
#include "compat/internal/foundation_classes.h"

namespace compat::internal {
namespace {

CFStringRef String(const char* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// A type registered after the layer's own, as the run-loop objects are.
int g_destroyed = 0;
struct Gadget : ObjectHeader {
  explicit Gadget(CFTypeID type)
      : ObjectHeader(&g_cf_type_class.cls,
                     static_cast<uint16_t>(type),
                     /*immortal=*/false) {}
  ~Gadget() { ++g_destroyed; }
};
constinit const CFTypeInfo kGadgetInfo = {"Gadget", &g_cf_type_class.cls,
                                          DestroyAs<Gadget>};

TEST(CFRuntimeTest, TypesAreTold) {
  CFStringRef a = String("same");
  CFStringRef b = String("same");
  CFStringRef c = String("other");
  EXPECT_NE(a, b);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_FALSE(CFEqual(a, c));
  // Objects of different types are never equal.
  EXPECT_FALSE(CFEqual(a, kCFBooleanTrue));
  EXPECT_NE(CFGetTypeID(a), CFGetTypeID(kCFBooleanTrue));
  EXPECT_NE(CFGetTypeID(kCFNull), CFGetTypeID(kCFBooleanTrue));
  EXPECT_EQ(CFNullGetTypeID(), CFGetTypeID(kCFNull));

  struct {
    CFTypeRef object;
    const char* name;
  } const kCases[] = {
      {a, "CFString"},
      {kCFBooleanFalse, "CFBoolean"},
      {kCFNull, "CFNull"},
      {CFBundleGetMainBundle(), "CFBundle"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    CFStringRef name = CFCopyTypeIDDescription(CFGetTypeID(test.object));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(test.name, ToUTF8(name));
    CFRelease(name);
  }
  EXPECT_EQ(nullptr, CFCopyTypeIDDescription(0));
  EXPECT_EQ(nullptr, CFCopyTypeIDDescription(200));

  char expected[64];
  snprintf(expected, sizeof(expected), "<CFNull %p>",
           static_cast<const void*>(kCFNull));
  CFStringRef description = CFCopyDescription(kCFNull);
  EXPECT_EQ(expected, ToUTF8(description));
  CFRelease(description);
  for (CFStringRef s : {a, b, c})
    CFRelease(s);
}

TEST(CFRuntimeTest, ObjectsAnswerTheirFoundationClassesMessages) {
  CFStringRef a = String("same");
  CFStringRef b = String("same");
  auto send_bool = reinterpret_cast<BOOL (*)(id, SEL, id)>(objc_msgSend);
  EXPECT_TRUE(
      send_bool(HeaderOf(a), sel_registerName("isEqual:"), HeaderOf(b)));
  EXPECT_FALSE(send_bool(HeaderOf(a), sel_registerName("isEqual:"), nil));
  EXPECT_STREQ("NSNull", object_getClassName(HeaderOf(kCFNull)));
  EXPECT_TRUE(reinterpret_cast<BOOL (*)(id, SEL, Class)>(objc_msgSend)(
      HeaderOf(kCFBooleanTrue), sel_registerName("isKindOfClass:"),
      objc_getClass("NSNumber")));
  CFRelease(a);
  CFRelease(b);
}

TEST(CFRuntimeTest, RegisteredTypesAreFreedByTheirOwnRule) {
  const CFTypeID type = RegisterCFType(&kGadgetInfo);
  ASSERT_GE(type, static_cast<CFTypeID>(kCFFirstRegisteredTypeID));
  EXPECT_NE(type, RegisterCFType(&kGadgetInfo));
  auto* gadget = new Gadget(type);
  EXPECT_EQ(type, CFGetTypeID(gadget));
  CFStringRef name = CFCopyTypeIDDescription(type);
  EXPECT_EQ("Gadget", ToUTF8(name));
  CFRelease(name);
  // The type's flag bits are its own: the layer never touches them.
  gadget->type_flags |= 8;
  CFRetain(gadget);
  EXPECT_EQ(2, CFGetRetainCount(gadget));
  CFRelease(gadget);
  EXPECT_EQ(8, gadget->type_flags & 8);
  EXPECT_EQ(0, g_destroyed);
  CFRelease(gadget);
  EXPECT_EQ(1, g_destroyed);
}

TEST(CFRuntimeDeathTest, NullObjectsEndTheProcess) {
  EXPECT_DEATH(CFGetTypeID(nullptr), "CFGetTypeID of a null object");
  EXPECT_DEATH(CFEqual(kCFNull, nullptr), "CFEqual of a null object");
}

}  // namespace
}  // namespace compat::internal
