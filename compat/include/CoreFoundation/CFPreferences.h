// Application preferences: a property-list file per application,
// ~/Library/Preferences/<application id>.plist (XML form; the home
// directory as NSHomeDirectory gives it), read when asked.
#ifndef COMPAT_COREFOUNDATION_CFPREFERENCES_H_
#define COMPAT_COREFOUNDATION_CFPREFERENCES_H_

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFPropertyList.h>

#ifdef __cplusplus
extern "C" {
#endif

// The main bundle's identifier.
extern const CFStringRef kCFPreferencesCurrentApplication;

// A new reference to the application's value for the key; null when the
// file, the key, or a usable application id (one without "/" that does not
// start with ".") is missing, or the file is no dictionary.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key,
                                            CFStringRef application_id);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFPREFERENCES_H_
