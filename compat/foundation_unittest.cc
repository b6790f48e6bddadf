#include <Foundation/Foundation.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

namespace {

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

 private:
  const char* const name_;
  std::optional<std::string> old_;
};

std::string Text(NSString* string) {
  if (!string)
    return "(nil)";
  CFStringRef cf_string = reinterpret_cast<CFStringRef>(string);
  std::vector<char> buffer(
      CFStringGetMaximumSizeOfFileSystemRepresentation(cf_string));
  if (!CFStringGetFileSystemRepresentation(cf_string, buffer.data(),
                                           buffer.size())) {
    return "(unconvertible)";
  }
  return buffer.data();
}

TEST(FoundationTest, TemporaryDirectoryFromTheEnvironmentOrTmp) {
  struct {
    const char* tmpdir;
    const char* expected;
  } const kCases[] = {
      {"/var/scratch", "/var/scratch/"},
      {"/var/scratch/", "/var/scratch/"},
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnvironmentVariable tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(c.expected, Text(NSTemporaryDirectory()));
  }

  // The caller does not own the string: asking again hands out the same
  // object, still valid.
  ScopedEnvironmentVariable tmpdir("TMPDIR", "/var/scratch");
  NSString* first = NSTemporaryDirectory();
  EXPECT_EQ(first, NSTemporaryDirectory());
  EXPECT_EQ(13, CFStringGetLength(reinterpret_cast<CFStringRef>(first)));
}

TEST(FoundationTest, HomeDirectoryFromTheEnvironmentOrTheUserDatabase) {
  {
    ScopedEnvironmentVariable home("HOME", "/home/someone");
    EXPECT_EQ("/home/someone", Text(NSHomeDirectory()));
  }
  const struct passwd* entry = getpwuid(getuid());
  if (!entry || !entry->pw_dir || !*entry->pw_dir)
    GTEST_SKIP() << "the user database has no home directory for this user";
  const std::string expected = entry->pw_dir;
  ScopedEnvironmentVariable home("HOME", nullptr);
  EXPECT_EQ(expected, Text(NSHomeDirectory()));
}

TEST(FoundationTest, TextThatIsNotUTF8GivesNil) {
  ScopedEnvironmentVariable tmpdir("TMPDIR", "/tmp/\xff");
  EXPECT_EQ(nullptr, NSTemporaryDirectory());
}

}  // namespace
