// The test hooks over the platform layer of other systems: each forwards
// to the model compat keeps.
#include "base/test/platform_test_support.h"

#include <compat/asl_recorder.h>
#include <compat/darwin_version.h>
#include <compat/io_registry.h>
#include <compat/main_bundle.h>
#include <compat/memory_entry.h>
#include <compat/process_name.h>

#include "base/test/scoped_environment_variable.h"

namespace base::test {

// Constant here, so tests that skip on false run in full over compat.
bool PlatformIsSteerableForTesting() {
  return true;
}

void SetDarwinMajorVersionForTesting(int major) {
  compat::SetDarwinMajorVersion(major);
}

void SetMainBundleIdentifierForTesting(const char* identifier) {
  compat::SetMainBundleIdentifier(identifier);
}

void SetPlatformExpertForTesting(CFDictionaryRef properties) {
  compat::SetPlatformExpertForTesting(properties);
}

void ClearPlatformExpertForTesting() {
  compat::ClearPlatformExpertForTesting();
}

bool SetCurrentProcessNameForTesting(const char* name) {
  return compat::SetProcessNameForTesting(name);
}

// compat keeps the session's login items as autostart entries below the
// configuration directory the environment names.
class ScopedLoginItemsForTesting::Items {
 public:
  // setenv copies the string, so the path need not outlive this constructor.
  explicit Items(const FilePath& directory)
      : config_home_("XDG_CONFIG_HOME", directory.value().c_str()) {}

 private:
  // Puts the earlier value back when destroyed, so nested scopes must end in reverse order. The
  // variable belongs to the whole process, and children started with SpawnTestChild inherit it.
  ScopedEnvironmentVariable config_home_;
};

ScopedLoginItemsForTesting::ScopedLoginItemsForTesting(
    const FilePath& directory)
    : items_(std::make_unique<Items>(directory)) {}

// Defaulted here because the header only declares Items, and unique_ptr needs the complete type to
// delete it.
ScopedLoginItemsForTesting::~ScopedLoginItemsForTesting() = default;

int MemoryEntryDescriptorForTesting(mach_port_t entry) {
  return compat::MemoryEntryDescriptorForTesting(entry);
}

// Wraps the compat recorder so that the public header need not name a compat type.
class ScopedSystemLogRecorder::Recorder {
 public:
  compat::ScopedAslRecorder recorder;
};

ScopedSystemLogRecorder::ScopedSystemLogRecorder()
    : recorder_(std::make_unique<Recorder>()) {}

ScopedSystemLogRecorder::~ScopedSystemLogRecorder() = default;

// Builds a fresh list on each call, so records sent later do not show up in one already returned.
std::vector<ScopedSystemLogRecorder::Record> ScopedSystemLogRecorder::records()
    const {
  std::vector<Record> records;
  // The braces fill Record by position: ident, facility, keys. Reordering its fields would swap
  // the two strings unnoticed.
  for (const compat::AslRecord& sent : recorder_->recorder.records())
    records.push_back({sent.ident, sent.facility, sent.keys});
  return records;
}

}  // namespace base::test
