// Core Foundation dictionaries: values by key, immutable or mutable.
//
// With kCFTypeDictionaryKeyCallBacks and kCFTypeDictionaryValueCallBacks
// keys and values are Core Foundation objects, retained while held, keys
// compared with CFEqual and hashed with CFHash; with null callbacks they
// are plain pointers compared by address.
#ifndef COMPAT_COREFOUNDATION_CFDICTIONARY_H_
#define COMPAT_COREFOUNDATION_CFDICTIONARY_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator,
                                                  const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator,
                                            const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1,
                                             const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;

CFTypeID CFDictionaryGetTypeID(void);

// A new dictionary of `num_values` pairs; of keys that are equal the last
// pair counts.
CFDictionaryRef CFDictionaryCreate(
    CFAllocatorRef allocator,
    const void** keys,
    const void** values,
    CFIndex num_values,
    const CFDictionaryKeyCallBacks* key_call_backs,
    const CFDictionaryValueCallBacks* value_call_backs);
CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef allocator,
    CFIndex capacity,
    const CFDictionaryKeyCallBacks* key_call_backs,
    const CFDictionaryValueCallBacks* value_call_backs);

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The value for the key, or null.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary,
                                      const void* key,
                                      const void** value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key);
// Both arrays get CFDictionaryGetCount entries, in the same order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary,
                                  const void** keys,
                                  const void** values);
// Changing an immutable dictionary ends the process.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary,
                          const void* key,
                          const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary,
                             const void* key);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFDICTIONARY_H_
