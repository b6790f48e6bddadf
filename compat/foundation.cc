#include <Foundation/Foundation.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "internal/mutex.h"
#include "internal/objc_runtime.h"

namespace {

struct StringTable {
  compat::internal::Mutex mutex;
  // Never released: callers hold the strings as autoreleased objects whose
  // pool is never drained here.
  std::map<std::string, CFStringRef> strings COMPAT_GUARDED_BY(mutex);
};

StringTable& Strings() {
  static StringTable* table = new StringTable();
  return *table;
}

NSString* KeptString(const std::string& text) {
  StringTable& table = Strings();
  compat::internal::MutexLock lock(table.mutex);
  auto found = table.strings.find(text);
  if (found == table.strings.end()) {
    CFStringRef string = CFStringCreateWithCString(
        kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
    if (!string)
      return nullptr;
    found = table.strings.emplace(text, string).first;
  }
  // An NSString is the Core Foundation string itself.
  return reinterpret_cast<NSString*>(const_cast<__CFString*>(found->second));
}

}  // namespace

extern "C" NSString* NSTemporaryDirectory(void) {
  const char* tmpdir = getenv("TMPDIR");
  std::string directory = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
  if (directory.back() != '/')
    directory += '/';
  return KeptString(directory);
}

extern "C" NSString* NSHomeDirectory(void) {
  const char* home = getenv("HOME");
  if (home && *home)
    return KeptString(home);

  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) !=
          0 ||
      !result || !result->pw_dir || !*result->pw_dir) {
    return nullptr;
  }
  return KeptString(result->pw_dir);
}

namespace compat::internal {

void LoadFoundationClasses() {}

}  // namespace compat::internal
