// Application preferences: ~/Library/Preferences/<application id>.plist.

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>

#include <string>

#include "internal/cf_string.h"
#include "internal/property_list.h"

// Looks up one key in the property list of an application under the home directory and gives the
// caller a reference to release, or null when the identifier, the file or the key yields nothing.
COMPAT_CONSTANT_CFSTRING(kCFPreferencesCurrentApplication,
                         u"kCFPreferencesCurrentApplication");

namespace compat::internal {
namespace {

// 16 << 20 is 16,777,216, the limit handed to the property-list reader.
constexpr size_t kMaxPreferencesSize = 16 << 20;

// The file of the application's preferences, or empty for an identifier
// that could name another file (one with "/" or starting with ".").
std::string PreferencesFile(CFStringRef application_id) {
  if (CFEqual(application_id, kCFPreferencesCurrentApplication)) {
    // Borrowed from the main bundle, so not released here.
    application_id = CFBundleGetIdentifier(CFBundleGetMainBundle());
    if (!application_id)
      return std::string();
  }
  const std::string id = UTF8Of(application_id);
  // An embedded NUL would end the path early at c_str(), dropping the ".plist" suffix.
  if (id.empty() || id[0] == '.' || id.find('/') != std::string::npos ||
      id.find('\0') != std::string::npos) {
    return std::string();
  }
  NSString* home = NSHomeDirectory();
  if (!home)
    return std::string();
  std::string path = UTF8Of(reinterpret_cast<CFStringRef>(home));
  // "/Users/me" and "/Users/me/" must both give "/Users/me/Library/Preferences/".
  if (path.empty() || path.back() != '/')
    path += '/';
  return path + "Library/Preferences/" + id + ".plist";
}

}  // namespace
}  // namespace compat::internal

extern "C" CFPropertyListRef CFPreferencesCopyAppValue(
    CFStringRef key,
    CFStringRef application_id) {
  if (!key || !application_id)
    return nullptr;
  const std::string file = compat::internal::PreferencesFile(application_id);
  if (file.empty())
    return nullptr;
  std::string error;
  CFTypeRef preferences = compat::internal::ReadPropertyListDictionary(
      file.c_str(), compat::internal::kMaxPreferencesSize, &error);
  if (!preferences)
    return nullptr;
  CFTypeRef value =
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(preferences), key);
  // The dictionary owns the value, so it is retained before the dictionary's release could destroy
  // it.
  if (value)
    CFRetain(value);
  CFRelease(preferences);
  return value;
}
