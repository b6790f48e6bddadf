// An allocator over arbitrary bytes, however they lie about themselves.
// First read-only, as a reader of another process's segment or of a file:
// it iterates, reads every record it is handed whole, follows references
// taken from the records themselves, and builds and reads the persistent
// histograms the records describe. Then writable over a copy,
// as a peer that shares a damaged segment: it allocates, queues and
// retypes. Nothing may crash, read outside the segment (the bytes sit in an
// allocation of exactly their size, so AddressSanitizer catches any read
// beyond) or loop for ever.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "base/check.h"
#include "base/logging.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_histogram_allocator.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace {

using base::PersistentMemoryAllocator;
using Reference = PersistentMemoryAllocator::Reference;

// Reads all of a record, so that a block claiming more than the segment
// holds is caught.
uint32_t ReadRecord(const PersistentMemoryAllocator& allocator, Reference ref) {
  const size_t size = allocator.GetAllocSize(ref);
  const auto* data = static_cast<const uint8_t*>(
      allocator.GetBlockData(ref, PersistentMemoryAllocator::kTypeIdAny, size));
  if (!data || size == 0)
    return 0;
  CHECK_EQ(ref, allocator.GetAsReference(
                    data, PersistentMemoryAllocator::kTypeIdAny));
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += data[i];
  // The record's first word, taken as a reference, is as good a lie as any.
  if (size >= sizeof(Reference)) {
    Reference inner;
    memcpy(&inner, data, sizeof(inner));
    sum += static_cast<uint32_t>(allocator.GetAllocSize(inner));
    sum += allocator.GetType(inner);
  }
  return sum;
}

uint32_t ReadAll(const PersistentMemoryAllocator& allocator) {
  uint32_t sum = static_cast<uint32_t>(strlen(allocator.Name()));
  sum += static_cast<uint32_t>(allocator.Id() + allocator.used());
  PersistentMemoryAllocator::MemoryInfo info;
  allocator.GetMemoryInfo(&info);
  CHECK_LE(info.free, info.total);
  sum += allocator.IsFull() + allocator.GetMemoryState();

  PersistentMemoryAllocator::Iterator iter(&allocator);
  uint32_t type;
  Reference first = 0;
  while (Reference ref = iter.GetNext(&type)) {
    if (!first)
      first = ref;
    sum += type + ReadRecord(allocator, ref);
  }
  PersistentMemoryAllocator::Iterator after(&allocator, first);
  sum += after.GetNextOfType(type);
  return sum + allocator.IsCorrupt();
}

// Every histogram the records describe, read the ways a reader reads them:
// snapshots, their buckets, text.
uint32_t ReadHistograms(void* base, size_t size, bool readonly) {
  base::PersistentHistogramAllocator allocator(
      std::make_unique<PersistentMemoryAllocator>(base, size, 0, 0, "",
                                                  readonly));
  base::PersistentHistogramAllocator::Iterator iter(&allocator);
  uint32_t sum = 0;
  while (std::unique_ptr<base::HistogramBase> histogram =
             iter.GetNextWithIgnore(0)) {
    std::unique_ptr<base::HistogramSamples> samples =
        histogram->SnapshotFinalDelta();
    sum += static_cast<uint32_t>(samples->TotalCount()) +
           static_cast<uint32_t>(samples->sum());
    for (auto it = samples->Iterator(); !it->Done(); it->Next()) {
      base::HistogramBase::Sample min;
      int64_t max;
      base::HistogramBase::Count count;
      it->Get(&min, &max, &count);
      sum += static_cast<uint32_t>(min) + static_cast<uint32_t>(count);
      sum += static_cast<uint32_t>(samples->GetCount(min));
    }
    std::string text;
    histogram->WriteAscii(&text);
    sum += static_cast<uint32_t>(text.size());
    if (!readonly) {
      histogram->Add(static_cast<int>(sum));
      sum += static_cast<uint32_t>(histogram->SnapshotDelta()->TotalCount());
    }
  }
  return sum;
}

void WriteSome(PersistentMemoryAllocator& allocator,
               const uint8_t* data,
               size_t size) {
  // Requests sized by the input, queued and retyped.
  for (size_t i = 0; i + 2 <= size && i < 64; i += 2) {
    const size_t request = data[i] * 8 + data[i + 1] % 8;
    Reference ref = allocator.Allocate(request, data[i + 1]);
    allocator.MakeIterable(ref);
    allocator.ChangeType(ref, 7, data[i + 1], data[i] & 1);
  }
  std::atomic<Reference>* cell = static_cast<std::atomic<Reference>*>(
      allocator.GetBlockData(allocator.Allocate(8, 3), 3, 8));
  if (cell) {
    base::DelayedPersistentAllocation delayed(&allocator, cell, 5, 24, 8, true);
    if (void* memory = delayed.Get())
      memset(memory, 0xAA, 16);
  }
  allocator.SetMemoryState(PersistentMemoryAllocator::SEGMENT_DELETED);
}

// Damage is the normal case here: its ERROR line would be most of the
// run's work. Fatal lines still go out.
bool DropErrorLines(int severity,
                    const char* file,
                    int line,
                    size_t message_start,
                    const std::string& str) {
  return severity < logging::LOG_FATAL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (logging::SetLogMessageHandler(&DropErrorLines), true);
  (void)quiet;
  if (size < 64 || size > (1 << 20))
    return 0;

  auto bytes = std::make_unique<uint8_t[]>(size);
  memcpy(bytes.get(), data, size);
  {
    PersistentMemoryAllocator reader(bytes.get(), size, 0, 0, "", true);
    ReadAll(reader);
    ReadHistograms(bytes.get(), size, /*readonly=*/true);
  }

  const size_t writable_size = size & ~size_t{7};
  auto copy = std::make_unique<uint8_t[]>(writable_size);
  memcpy(copy.get(), data, writable_size);
  PersistentMemoryAllocator writer(copy.get(), writable_size, 0, 0, "fuzz",
                                   false);
  ReadHistograms(copy.get(), writable_size, /*readonly=*/false);
  WriteSome(writer, data, size);
  ReadAll(writer);
  return 0;
}
