// Reads arbitrary bytes as a reader of activity records would: as a
// segment whose thread, user-data, process-data, module and log records are
// snapshotted, and as single records of each kind. Lengths and counts come
// from the bytes and must never be trusted: nothing may crash, loop or read
// outside the bytes (the copy is exactly their size, so ASan sees any read
// beyond).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "base/debug/activity_tracker.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace {

using base::PersistentMemoryAllocator;
using base::debug::ActivityUserData;
using base::debug::GlobalActivityTracker;
using base::debug::kReadOnlyRecord;
using base::debug::ModuleInfo;
using base::debug::ModuleInfoRecord;
using base::debug::ThreadActivityTracker;

void ReadRecord(uint32_t type, const void* memory, size_t size) {
  switch (type) {
    case GlobalActivityTracker::kTypeIdActivityTracker: {
      ThreadActivityTracker tracker(memory, size, kReadOnlyRecord);
      ThreadActivityTracker::Snapshot snapshot;
      (void)tracker.CreateSnapshot(&snapshot);
      break;
    }
    case GlobalActivityTracker::kTypeIdUserDataRecord:
    case GlobalActivityTracker::kTypeIdProcessDataRecord: {
      ActivityUserData data(memory, size, kReadOnlyRecord);
      ActivityUserData::Snapshot snapshot;
      (void)data.CreateSnapshot(&snapshot);
      int64_t pid = 0;
      int64_t stamp = 0;
      if (size >= sizeof(base::debug::OwningProcess))
        (void)ActivityUserData::GetOwningProcessId(memory, &pid, &stamp);
      break;
    }
    case ModuleInfoRecord::kPersistentTypeId: {
      if (size < offsetof(ModuleInfoRecord, pickle))
        break;
      ModuleInfo info;
      (void)static_cast<const ModuleInfoRecord*>(memory)->DecodeTo(&info, size);
      break;
    }
    case GlobalActivityTracker::kTypeIdGlobalLogMessage:
      (void)strnlen(static_cast<const char*>(memory), size);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 8-aligned, exactly `size` bytes long.
  std::unique_ptr<uint64_t[]> words(new uint64_t[(size + 7) / 8]);
  void* memory = words.get();
  if (size)
    memcpy(memory, data, size);

  for (uint32_t type : {GlobalActivityTracker::kTypeIdActivityTracker,
                        GlobalActivityTracker::kTypeIdUserDataRecord,
                        ModuleInfoRecord::kPersistentTypeId}) {
    ReadRecord(type, memory, size);
  }

  if (!PersistentMemoryAllocator::IsMemoryAcceptable(memory, size, 0, true))
    return 0;
  PersistentMemoryAllocator segment(memory, size, 0, 0, "", true);
  PersistentMemoryAllocator::Iterator iter(&segment);
  uint32_t type = 0;
  while (PersistentMemoryAllocator::Reference ref = iter.GetNext(&type)) {
    const size_t record_size = segment.GetAllocSize(ref);
    if (const void* record = segment.GetBlockData(ref, type, record_size))
      ReadRecord(type, record, record_size);
  }
  return 0;
}
