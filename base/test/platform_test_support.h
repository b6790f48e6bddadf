// Steering and watching the platform from a test, where the platform lets
// a test do so. Over the platform layer of other systems (compat/) a test
// can choose the Darwin version the kernel reports, name the main bundle,
// plant the hardware registry's platform expert, name the process its
// children see as their launcher, keep the session's login items apart
// and read back the system-log records sent; on macOS the real kernel,
// bundle, registry, login window, login items and system log answer, and
// tests that need these skip:
//
//   if (!base::test::PlatformIsSteerableForTesting())
//     GTEST_SKIP() << "the real platform answers here";
//   base::test::SetDarwinMajorVersionForTesting(15);  // macOS 10.11
//
// Test code only. None of these is synchronised with other threads.
#ifndef BASE_TEST_PLATFORM_TEST_SUPPORT_H_
#define BASE_TEST_PLATFORM_TEST_SUPPORT_H_

#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach_types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"

namespace base::test {

// Whether the functions below act; where they do not, they do nothing.
bool PlatformIsSteerableForTesting();

// The Darwin major version the kernel reports from now on (macOS 10.x is
// Darwin x + 4). Values computed once, such as MacOSMinorVersion, see it
// only when set before they are first asked.
void SetDarwinMajorVersionForTesting(int major);

// The main bundle's identifier from now on; null for none.
void SetMainBundleIdentifierForTesting(const char* identifier);

// The properties of the hardware registry's platform expert from now on
// (kept with a reference of their own), or, for null, no platform expert
// at all.
void SetPlatformExpertForTesting(CFDictionaryRef properties);

// The machine's own platform expert again.
void ClearPlatformExpertForTesting();

// Names the current process, as its children see their launcher (over
// compat, a process named "loginwindow" is the login window to them).
// False when it could not be named, and always where the platform cannot
// be steered.
[[nodiscard]] bool SetCurrentProcessNameForTesting(const char* name);

// Keeps the session's login items below `directory` (one of the test's
// own, empty at first) while it lives, so that a test adds and removes
// items without touching the user's.
class ScopedLoginItemsForTesting {
 public:
  explicit ScopedLoginItemsForTesting(const FilePath& directory);
  ScopedLoginItemsForTesting(const ScopedLoginItemsForTesting&) = delete;
  ScopedLoginItemsForTesting& operator=(const ScopedLoginItemsForTesting&) =
      delete;
  ~ScopedLoginItemsForTesting();

 private:
  class Items;
  std::unique_ptr<Items> items_;
};

// The descriptor of the memory behind a Mach memory entry (compat models
// one with a memfd), or -1: on macOS there is none to reach.
int MemoryEntryDescriptorForTesting(mach_port_t entry);

// Records the system-log records sent while it lives.
class ScopedSystemLogRecorder {
 public:
  struct Record {
    // The connection's ident and facility (empty when none was given).
    std::string ident;
    std::string facility;
    // The keys in the order they were first set.
    std::vector<std::pair<std::string, std::string>> keys;

    // The value of `key`, or empty when it was not set.
    std::string Get(const std::string& key) const {
      for (const auto& [name, value] : keys) {
        if (name == key)
          return value;
      }
      return std::string();
    }
  };

  ScopedSystemLogRecorder();
  ScopedSystemLogRecorder(const ScopedSystemLogRecorder&) = delete;
  ScopedSystemLogRecorder& operator=(const ScopedSystemLogRecorder&) = delete;
  ~ScopedSystemLogRecorder();

  // The records sent since the recorder was made, oldest first; always
  // empty where the platform cannot be watched.
  std::vector<Record> records() const;

 private:
  class Recorder;
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace base::test

#endif  // BASE_TEST_PLATFORM_TEST_SUPPORT_H_
