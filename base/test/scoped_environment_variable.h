// ScopedEnvironmentVariable: sets (or, with a null value, unsets) an
// environment variable for the life of a test's scope and restores what
// was there before.
//
//   ScopedEnvironmentVariable home("HOME", "/home/someone");
#ifndef BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_H_
#define BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_H_

#include <stdlib.h>

#include <optional>
#include <string>

namespace base {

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
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) =
      delete;
  ~ScopedEnvironmentVariable() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  const std::string name_;
  std::optional<std::string> old_;
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_H_
