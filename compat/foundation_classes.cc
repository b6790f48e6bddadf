// The class hierarchy of the layer's Core Foundation and Foundation
// objects, as constants.

#include "internal/foundation_classes.h"

namespace compat::internal {

// constinit makes the compiler reject a pair that needs run-time initialization, so the classes
// are usable before dynamic initializers run. Each pair receives its own address, its superclass,
// the root class whatever its depth, its name and the size of the bare object header.
#define COMPAT_DEFINE_CLASS(self, superclass, name)                          \
  constinit ClassPair self(&(self), &(superclass), &g_ns_object_class, name, \
                           sizeof(ObjectHeader))

COMPAT_DEFINE_CLASS(g_ns_string_class, g_ns_object_class, "NSString");
COMPAT_DEFINE_CLASS(g_ns_mutable_string_class,
                    g_ns_string_class,
                    "NSMutableString");
// Sits below the mutable class, so a string of this class answers isKindOfClass: with YES for both
// NSMutableString and NSString. Arrays, dictionaries and data follow the same three-step chain.
COMPAT_DEFINE_CLASS(g_cf_string_class,
                    g_ns_mutable_string_class,
                    "__NSCFString");
COMPAT_DEFINE_CLASS(g_ns_array_class, g_ns_object_class, "NSArray");
COMPAT_DEFINE_CLASS(g_ns_mutable_array_class,
                    g_ns_array_class,
                    "NSMutableArray");
COMPAT_DEFINE_CLASS(g_cf_array_class, g_ns_mutable_array_class, "__NSCFArray");
COMPAT_DEFINE_CLASS(g_ns_dictionary_class, g_ns_object_class, "NSDictionary");
COMPAT_DEFINE_CLASS(g_ns_mutable_dictionary_class,
                    g_ns_dictionary_class,
                    "NSMutableDictionary");
COMPAT_DEFINE_CLASS(g_cf_dictionary_class,
                    g_ns_mutable_dictionary_class,
                    "__NSCFDictionary");
// The set chain ends at the mutable class, with no Core Foundation class below it.
COMPAT_DEFINE_CLASS(g_ns_set_class, g_ns_object_class, "NSSet");
COMPAT_DEFINE_CLASS(g_ns_mutable_set_class, g_ns_set_class, "NSMutableSet");
COMPAT_DEFINE_CLASS(g_ns_data_class, g_ns_object_class, "NSData");
COMPAT_DEFINE_CLASS(g_ns_mutable_data_class, g_ns_data_class, "NSMutableData");
COMPAT_DEFINE_CLASS(g_cf_data_class, g_ns_mutable_data_class, "__NSCFData");
COMPAT_DEFINE_CLASS(g_ns_value_class, g_ns_object_class, "NSValue");
COMPAT_DEFINE_CLASS(g_ns_number_class, g_ns_value_class, "NSNumber");
COMPAT_DEFINE_CLASS(g_cf_number_class, g_ns_number_class, "__NSCFNumber");
// A sibling of __NSCFNumber, not a subclass: a boolean of this class is an NSNumber and an
// NSValue, but not an __NSCFNumber.
COMPAT_DEFINE_CLASS(g_cf_boolean_class, g_ns_number_class, "__NSCFBoolean");
COMPAT_DEFINE_CLASS(g_ns_date_class, g_ns_object_class, "NSDate");
COMPAT_DEFINE_CLASS(g_cf_date_class, g_ns_date_class, "__NSDate");
// CFURL objects are NSURL instances themselves.
COMPAT_DEFINE_CLASS(g_ns_url_class, g_ns_object_class, "NSURL");
COMPAT_DEFINE_CLASS(g_ns_error_class, g_ns_object_class, "NSError");
COMPAT_DEFINE_CLASS(g_cf_error_class, g_ns_error_class, "__NSCFError");
COMPAT_DEFINE_CLASS(g_ns_null_class, g_ns_object_class, "NSNull");
// Hangs directly below the root, so its instances inherit nothing from the Foundation value or
// collection classes.
COMPAT_DEFINE_CLASS(g_cf_type_class, g_ns_object_class, "__NSCFType");
COMPAT_DEFINE_CLASS(g_ns_font_class, g_ns_object_class, "NSFont");
COMPAT_DEFINE_CLASS(g_ct_font_class, g_ns_font_class, "NSCTFont");
COMPAT_DEFINE_CLASS(g_ns_bundle_class, g_ns_object_class, "NSBundle");
COMPAT_DEFINE_CLASS(g_ns_thread_class, g_ns_object_class, "NSThread");
COMPAT_DEFINE_CLASS(g_ns_process_info_class,
                    g_ns_object_class,
                    "NSProcessInfo");

#undef COMPAT_DEFINE_CLASS

// A class defined above is registered here only if it is also in the list, so a new one needs both
// entries. The root class is not listed, though each chain leads up to it.
void RegisterFoundationClasses() {
  // Superclasses first, as the runtime expects of any class.
  ClassPair* const kClasses[] = {
      &g_ns_string_class,        &g_ns_mutable_string_class,
      &g_cf_string_class,        &g_ns_array_class,
      &g_ns_mutable_array_class, &g_cf_array_class,
      &g_ns_dictionary_class,    &g_ns_mutable_dictionary_class,
      &g_cf_dictionary_class,    &g_ns_set_class,
      &g_ns_mutable_set_class,   &g_ns_data_class,
      &g_ns_mutable_data_class,  &g_cf_data_class,
      &g_ns_value_class,         &g_ns_number_class,
      &g_cf_number_class,        &g_cf_boolean_class,
      &g_ns_date_class,          &g_cf_date_class,
      &g_ns_url_class,           &g_ns_error_class,
      &g_cf_error_class,         &g_ns_null_class,
      &g_cf_type_class,          &g_ns_font_class,
      &g_ct_font_class,          &g_ns_bundle_class,
      &g_ns_thread_class,        &g_ns_process_info_class,
  };
  // Goes strictly in list order, for example NSString, then NSMutableString, then __NSCFString;
  // moving a subclass ahead of its parent would break the rule above.
  for (ClassPair* pair : kClasses)
    RegisterBuiltinClass(*pair);
}

}  // namespace compat::internal
