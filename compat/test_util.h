// Helpers the layer's tests share: a temporary directory, an environment
// variable set for the life of a scope, the UTF-8 text of a string, and
// messages sent through the method's type.
#ifndef COMPAT_TEST_UTIL_H_
#define COMPAT_TEST_UTIL_H_

#include <CoreFoundation/CoreFoundation.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace compat {

// A fresh directory below the test's temporary directory, removed with
// everything in it at the end of the scope.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string templ = testing::TempDir() + "compat_XXXXXX";
    if (mkdtemp(templ.data()))
      path_ = templ;
  }
  ~ScopedTempDir() {
    if (!path_.empty())
      std::filesystem::remove_all(path_);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // Without a trailing "/"; empty when the directory could not be made.
  const std::string& path() const { return path_; }

  // Writes `data` to `relative` (making its directories) and returns the
  // whole path.
  std::string Write(const std::string& relative, const std::string& data) {
    const std::string path = path_ + "/" + relative;
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

 private:
  std::string path_;
};

// Sets or unsets an environment variable for the life of the scope.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name))
      old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironmentVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) =
      delete;

 private:
  const char* const name_;
  std::optional<std::string> old_;
};

// The string's UTF-8 bytes.
inline std::string ToUTF8(CFStringRef string) {
  const CFRange whole = CFRangeMake(0, CFStringGetLength(string));
  CFIndex bytes = 0;
  CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0,
                   &bytes);
  std::string out(static_cast<size_t>(bytes), '\0');
  CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(out.data()), bytes, nullptr);
  return out;
}

// Send<int>(object, "answer"), Send(object, "description"): the arguments
// go as their own types, so pass them typed as the method takes them.
template <typename R = id, typename... Args>
R Send(id receiver, const char* selector, Args... args) {
  return reinterpret_cast<R (*)(id, SEL, Args...)>(objc_msgSend)(
      receiver, sel_registerName(selector), args...);
}

// An autorelease pool for the life of a scope.
class ScopedPool {
 public:
  ScopedPool()
      : pool_(Send(objc_alloc(objc_getClass("NSAutoreleasePool")), "init")) {}
  ~ScopedPool() { Send(pool_, "drain"); }
  ScopedPool(const ScopedPool&) = delete;
  ScopedPool& operator=(const ScopedPool&) = delete;

 private:
  id pool_;
};

// The class as a receiver.
inline id ClassNamed(const char* name) {
  return reinterpret_cast<id>(objc_getClass(name));
}

}  // namespace compat

#endif  // COMPAT_TEST_UTIL_H_
