// The classes of the layer's Core Foundation and Foundation objects, as
// constants so that constant objects (the booleans, kCFNull, strings kept
// for the whole process) can point at their class.
//
// Core Foundation objects of a bridged type are instances of a private
// subclass of the Foundation class (a CFStringRef is a __NSCFString, which
// is an NSMutableString and so an NSString); types without a Foundation
// class are __NSCFType objects. Methods are added when the runtime loads.
#ifndef COMPAT_INTERNAL_FOUNDATION_CLASSES_H_
#define COMPAT_INTERNAL_FOUNDATION_CLASSES_H_

#include "compat/internal/objc_runtime.h"

namespace compat::internal {

extern ClassPair g_ns_string_class;
extern ClassPair g_ns_mutable_string_class;
extern ClassPair g_cf_string_class;
extern ClassPair g_ns_array_class;
extern ClassPair g_ns_mutable_array_class;
extern ClassPair g_cf_array_class;
extern ClassPair g_ns_dictionary_class;
extern ClassPair g_ns_mutable_dictionary_class;
extern ClassPair g_cf_dictionary_class;
extern ClassPair g_ns_set_class;
extern ClassPair g_ns_mutable_set_class;
extern ClassPair g_ns_data_class;
extern ClassPair g_ns_mutable_data_class;
extern ClassPair g_cf_data_class;
extern ClassPair g_ns_value_class;
extern ClassPair g_ns_number_class;
extern ClassPair g_cf_number_class;
extern ClassPair g_cf_boolean_class;
extern ClassPair g_ns_date_class;
extern ClassPair g_cf_date_class;
extern ClassPair g_ns_url_class;
extern ClassPair g_ns_error_class;
extern ClassPair g_cf_error_class;
extern ClassPair g_ns_null_class;
extern ClassPair g_cf_type_class;
extern ClassPair g_ns_font_class;
extern ClassPair g_ct_font_class;
extern ClassPair g_ns_bundle_class;
extern ClassPair g_ns_thread_class;
extern ClassPair g_ns_process_info_class;

// Registers the classes above with the runtime (their methods come from
// the files of their types).
void RegisterFoundationClasses();

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_FOUNDATION_CLASSES_H_
