// The test hooks over the platform layer of other systems: each forwards
// to the model compat keeps.
#include "base/test/platform_test_support.h"

#include <compat/asl_recorder.h>
#include <compat/darwin_version.h>
#include <compat/main_bundle.h>
#include <compat/memory_entry.h>

namespace base::test {

bool PlatformIsSteerableForTesting() {
  return true;
}

void SetDarwinMajorVersionForTesting(int major) {
  compat::SetDarwinMajorVersion(major);
}

void SetMainBundleIdentifierForTesting(const char* identifier) {
  compat::SetMainBundleIdentifier(identifier);
}

int MemoryEntryDescriptorForTesting(mach_port_t entry) {
  return compat::MemoryEntryDescriptorForTesting(entry);
}

class ScopedSystemLogRecorder::Recorder {
 public:
  compat::ScopedAslRecorder recorder;
};

ScopedSystemLogRecorder::ScopedSystemLogRecorder()
    : recorder_(std::make_unique<Recorder>()) {}

ScopedSystemLogRecorder::~ScopedSystemLogRecorder() = default;

std::vector<ScopedSystemLogRecorder::Record> ScopedSystemLogRecorder::records()
    const {
  std::vector<Record> records;
  for (const compat::AslRecord& sent : recorder_->recorder.records())
    records.push_back({sent.ident, sent.facility, sent.keys});
  return records;
}

}  // namespace base::test
