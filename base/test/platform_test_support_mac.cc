// The test hooks on macOS: the real kernel, bundle, registry, login window,
// login items and system log answer, and none of them can be steered or
// watched from a test.
#include "base/test/platform_test_support.h"

namespace base::test {

bool PlatformIsSteerableForTesting() {
  return false;
}

void SetDarwinMajorVersionForTesting(int major) {}

void SetMainBundleIdentifierForTesting(const char* identifier) {}

void SetPlatformExpertForTesting(CFDictionaryRef properties) {}

void ClearPlatformExpertForTesting() {}

bool SetCurrentProcessNameForTesting(const char* name) {
  return false;
}

class ScopedLoginItemsForTesting::Items {};

ScopedLoginItemsForTesting::ScopedLoginItemsForTesting(
    const FilePath& directory) {}

ScopedLoginItemsForTesting::~ScopedLoginItemsForTesting() = default;

int MemoryEntryDescriptorForTesting(mach_port_t entry) {
  return -1;
}

class ScopedSystemLogRecorder::Recorder {};

ScopedSystemLogRecorder::ScopedSystemLogRecorder() = default;

ScopedSystemLogRecorder::~ScopedSystemLogRecorder() = default;

std::vector<ScopedSystemLogRecorder::Record> ScopedSystemLogRecorder::records()
    const {
  return {};
}

}  // namespace base::test
