/*
 * Checks both buffer kinds through the public TraceBuffer interface, and the chunk class directly.
 * The tests follow one cycle: take a chunk, store named events, build a handle while the chunk is
 * still held, return the chunk, then look the event up or walk the buffer. Sequence numbers and
 * indexes are compared exactly, so they also pin the order in which chunks are handed out and
 * recycled. The rest covers the size cap with its log line and the memory estimates.
 */
#include "base/trace_event/trace_buffer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/mac/log_capture_for_testing.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {
namespace {

// Reads the sequence number the chunk has now, so it must be called before the chunk is moved back
// or recycled.
TraceEventHandle HandleOf(const TraceBufferChunk& chunk,
                          size_t chunk_index,
                          size_t event_index) {
  TraceEventHandle handle;
  handle.chunk_seq = chunk.seq();
  handle.chunk_index = static_cast<unsigned>(chunk_index);
  handle.event_index = static_cast<unsigned>(event_index);
  return handle;
}

// Stores one named event in `chunk`.
void AddNamed(TraceBufferChunk* chunk, const char* name) {
  // The chunk must have a free record, as AddTraceEvent does not check; the index is not needed
  // here.
  size_t event_index;
  TraceEvent* event = chunk->AddTraceEvent(&event_index);
  event->Reset(1, TimeTicks(), ThreadTicks(), -1, 'I', nullptr, name, nullptr,
               0, 0, nullptr, 0);
}

// Follows two chunks through a full turn of the ring: both out, both back, then the older one
// reused. Capacity is 2 chunks of 64 events, hence 128.
TEST(TraceBufferTest, TheRingRecyclesItsOldestChunk) {
  std::unique_ptr<TraceBuffer> ring =
      TraceBuffer::CreateTraceBufferRingBuffer(2);
  EXPECT_FALSE(ring->IsFull());
  EXPECT_EQ(128u, ring->Capacity());
  // Nothing has been handed out yet, so there are no slots to walk although both indexes are
  // already queued.
  EXPECT_EQ(nullptr, ring->NextChunk());

  size_t index0, index1;
  std::unique_ptr<TraceBufferChunk> first = ring->GetChunk(&index0);
  std::unique_ptr<TraceBufferChunk> second = ring->GetChunk(&index1);
  EXPECT_EQ(0u, index0);
  EXPECT_EQ(1u, first->seq());
  EXPECT_EQ(1u, index1);
  EXPECT_EQ(2u, second->seq());
  AddNamed(first.get(), "first");
  AddNamed(second.get(), "second");
  // The handles are built here because the unique_ptrs are null once the chunks are returned.
  const TraceEventHandle first_handle = HandleOf(*first, index0, 0);
  const TraceEventHandle second_handle = HandleOf(*second, index1, 0);

  // Out of the buffer, events are not found through it.
  EXPECT_EQ(nullptr, ring->GetEventByHandle(first_handle));
  ring->ReturnChunk(index0, std::move(first));
  ring->ReturnChunk(index1, std::move(second));
  EXPECT_STREQ("first", ring->GetEventByHandle(first_handle)->name());
  // Size counts slots in use, so it reaches the capacity after both chunks have been taken,
  // however few events they hold.
  EXPECT_EQ(128u, ring->Size());

  // The flush walk goes from the oldest returned chunk to the newest.
  EXPECT_EQ(1u, ring->NextChunk()->seq());
  EXPECT_EQ(2u, ring->NextChunk()->seq());
  EXPECT_EQ(nullptr, ring->NextChunk());

  // The oldest chunk comes back empty under a new sequence number; its old
  // events are gone and their handles find nothing.
  size_t index;
  std::unique_ptr<TraceBufferChunk> recycled = ring->GetChunk(&index);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(3u, recycled->seq());
  EXPECT_EQ(0u, recycled->size());
  ring->ReturnChunk(index, std::move(recycled));
  // Slot 0 is occupied again, but by sequence number 3, while the handle still carries 1.
  EXPECT_EQ(nullptr, ring->GetEventByHandle(first_handle));
  EXPECT_STREQ("second", ring->GetEventByHandle(second_handle)->name());
  // GetChunk restarted the walk, and the return put index 0 behind index 1, so the order is now 2,
  // 3.
  EXPECT_EQ(2u, ring->NextChunk()->seq());
  EXPECT_EQ(3u, ring->NextChunk()->seq());
  EXPECT_EQ(nullptr, ring->NextChunk());
}

TEST(TraceBufferTest, ARingWithEveryChunkOutHandsOutNone) {
  std::unique_ptr<TraceBuffer> ring =
      TraceBuffer::CreateTraceBufferRingBuffer(1);
  size_t index;
  std::unique_ptr<TraceBufferChunk> held = ring->GetChunk(&index);
  ASSERT_TRUE(held);
  // The marker value shows that a failed GetChunk leaves the caller's index alone.
  size_t other_index = 99;
  EXPECT_EQ(nullptr, ring->GetChunk(&other_index));
  EXPECT_EQ(99u, other_index);
  ring->ReturnChunk(index, std::move(held));
  // One return is enough to make the ring usable again.
  EXPECT_TRUE(ring->GetChunk(&index));

  // With no chunks the queue has a single place and head equals tail from the start, so the ring
  // is empty at once.
  EXPECT_EQ(nullptr,
            TraceBuffer::CreateTraceBufferRingBuffer(0)->GetChunk(&index));
}

// The limit of 4 chunks, or 256 events, is reported by IsFull but not enforced by GetChunk.
TEST(TraceBufferTest, TheVectorFillsUpButStillHandsOutChunks) {
  std::unique_ptr<TraceBuffer> vector =
      TraceBuffer::CreateTraceBufferVectorOfSize(4);
  EXPECT_EQ(256u, vector->Capacity());
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(vector->IsFull());
    size_t index;
    chunks.push_back(vector->GetChunk(&index));
    EXPECT_EQ(i, index);
    EXPECT_EQ(i + 1, chunks.back()->seq());
  }
  // The fourth hand-out fills the buffer, although no chunk has come back: slots count from the
  // moment they are reserved.
  EXPECT_TRUE(vector->IsFull());
  size_t index;
  std::unique_ptr<TraceBufferChunk> extra = vector->GetChunk(&index);
  EXPECT_EQ(4u, index);
  EXPECT_EQ(5u, extra->seq());
  // Size may exceed the capacity: five slots make 320 events against 256.
  EXPECT_EQ(5 * 64u, vector->Size());

  // The walk skips chunks still out.
  AddNamed(chunks[1].get(), "one");
  vector->ReturnChunk(1, std::move(chunks[1]));
  vector->ReturnChunk(4, std::move(extra));
  // Slots 0, 2 and 3 are still null, so the walk yields slot 1 (sequence 2), then slot 4 (sequence
  // 5).
  const TraceBufferChunk* walked = vector->NextChunk();
  EXPECT_EQ(2u, walked->seq());
  EXPECT_STREQ("one", walked->GetEventAt(0)->name());
  EXPECT_EQ(5u, vector->NextChunk()->seq());
  EXPECT_EQ(nullptr, vector->NextChunk());
}

// Runs the same lookups on both kinds. In each, the first chunk gets index 0 and sequence number
// 1, and the good handle must work before the altered copies mean anything.
TEST(TraceBufferTest, HandlesThatNameNothingFindNothing) {
  std::unique_ptr<TraceBuffer> buffers[] = {
      TraceBuffer::CreateTraceBufferRingBuffer(4),
      TraceBuffer::CreateTraceBufferVectorOfSize(4)};
  for (auto& buffer : buffers) {
    size_t index;
    std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
    AddNamed(chunk.get(), "e");
    const TraceEventHandle good = HandleOf(*chunk, index, 0);
    buffer->ReturnChunk(index, std::move(chunk));
    ASSERT_TRUE(buffer->GetEventByHandle(good));

    TraceEventHandle no_seq = good;
    no_seq.chunk_seq = 0;
    TraceEventHandle wrong_seq = good;
    wrong_seq.chunk_seq = good.chunk_seq + 1;
    TraceEventHandle past_slots = good;
    // Index 3 is within the maximum of 4, but only one slot exists yet, so the lookup has to
    // compare with the slots present.
    past_slots.chunk_index = 3;
    EXPECT_EQ(nullptr, buffer->GetEventByHandle(TraceEventHandle()));
    EXPECT_EQ(nullptr, buffer->GetEventByHandle(no_seq));
    EXPECT_EQ(nullptr, buffer->GetEventByHandle(wrong_seq));
    EXPECT_EQ(nullptr, buffer->GetEventByHandle(past_slots));
  }
}

// Guards against a chunk index being cut to 16 bits on its way through the handle. The loop takes
// indexes 0 to 65536, so the next chunk gets 65537.
TEST(TraceBufferTest, ChunksPast65535AreFoundByTheirWholeIndex) {
  std::unique_ptr<TraceBuffer> vector =
      TraceBuffer::CreateTraceBufferVectorOfSize(70000);
  size_t index = 0;
  // Chunks dropped unreturned leave empty slots: only the index advances.
  for (size_t i = 0; i < 65537; ++i)
    vector->GetChunk(&index);
  std::unique_ptr<TraceBufferChunk> chunk = vector->GetChunk(&index);
  ASSERT_EQ(65537u, index);
  AddNamed(chunk.get(), "far");
  const TraceEventHandle handle = HandleOf(*chunk, index, 0);
  EXPECT_EQ(65537u, handle.chunk_index);
  vector->ReturnChunk(index, std::move(chunk));
  ASSERT_TRUE(vector->GetEventByHandle(handle));
  EXPECT_STREQ("far", vector->GetEventByHandle(handle)->name());

  // The chunk at index 1 (the low 16 bits of 65537) is not it.
  TraceEventHandle low_bits = handle;
  // 65537 minus 65536 is 1. Slot 1 was never filled, so a lookup that lost the upper bits would
  // end there and miss the event.
  low_bits.chunk_index = 1;
  EXPECT_EQ(nullptr, vector->GetEventByHandle(low_bits));
}

// The capture must exist before the buffer is made, since the message is logged during creation.
TEST(TraceBufferTest, HugeSizesAreCappedWhenTheBufferIsMade) {
  base::mac::ScopedLogCapture log;
  std::unique_ptr<TraceBuffer> vector =
      TraceBuffer::CreateTraceBufferVectorOfSize(33554431);
  EXPECT_EQ(TraceBuffer::kMaxChunks * 64, vector->Capacity());
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_EQ("Trace buffer of 33554431 chunks capped at 8000000",
            log.lines()[0]);
  std::unique_ptr<TraceBuffer> exact =
      TraceBuffer::CreateTraceBufferVectorOfSize(TraceBuffer::kMaxChunks);
  // Exactly the maximum is allowed, so the count of lines stays at the one from the oversized
  // request.
  EXPECT_EQ(1u, log.lines().size());
}

// The event owns a copied string argument, so the test can see that Reset clears the record itself
// and not just the chunk's count. GetEventAt still works at size 0 because the records live in a
// fixed array.
TEST(TraceBufferChunkTest, ResetEmptiesTheUsedRecords) {
  TraceBufferChunk chunk(5);
  const std::string copied = "copied";
  TraceArguments args("s", copied);
  size_t event_index;
  chunk.AddTraceEvent(&event_index)
      ->Reset(1, TimeTicks(), ThreadTicks(), -1, 'I', nullptr, "n", nullptr, 0,
              0, &args, 0);
  EXPECT_EQ(0u, event_index);
  EXPECT_EQ(1u, chunk.GetEventAt(0)->arg_size());
  chunk.Reset(6);
  EXPECT_EQ(6u, chunk.seq());
  EXPECT_EQ(0u, chunk.size());
  EXPECT_EQ(0u, chunk.GetEventAt(0)->arg_size());
  EXPECT_TRUE(chunk.GetEventAt(0)->parameter_copy_storage().empty());
}

TEST(TraceBufferChunkTest, TheEstimateIsCachedAndExtended) {
  TraceBufferChunk chunk(1);
  for (int i = 0; i < 10; ++i)
    AddNamed(&chunk, "e");
  TraceEventMemoryOverhead partial;
  chunk.EstimateTraceMemoryOverhead(&partial);
  EXPECT_EQ(1u, partial.GetCount(TraceEventMemoryOverhead::kTraceBufferChunk));
  EXPECT_EQ(10u, partial.GetCount(TraceEventMemoryOverhead::kTraceEvent));
  // 64 records less the 10 used leaves 54. The cache's own size is not reported until the chunk is
  // full.
  EXPECT_EQ(
      54 * sizeof(TraceEvent),
      partial.GetAllocatedSize(TraceEventMemoryOverhead::kUnusedTraceEvent));
  EXPECT_EQ(0u, partial.GetCount(
                    TraceEventMemoryOverhead::kTraceEventMemoryOverhead));

  while (!chunk.IsFull())
    AddNamed(&chunk, "e");
  // The first pass adds the 54 missing events and closes the cache; the second takes the shortcut
  // for full chunks. Equal counts show that nothing is added twice.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    TraceEventMemoryOverhead full;
    chunk.EstimateTraceMemoryOverhead(&full);
    EXPECT_EQ(64u, full.GetCount(TraceEventMemoryOverhead::kTraceEvent));
    EXPECT_EQ(0u, full.GetCount(TraceEventMemoryOverhead::kUnusedTraceEvent));
    EXPECT_EQ(1u, full.GetCount(TraceEventMemoryOverhead::kTraceBufferChunk));
    EXPECT_EQ(
        1u, full.GetCount(TraceEventMemoryOverhead::kTraceEventMemoryOverhead));
  }
}

// One chunk is returned and a second kept out in each buffer. The ring hands out index 1 for the
// second, as index 0 went to the back of its queue, so the returned chunk is still there to be
// counted.
TEST(TraceBufferTest, BuffersCountThemselvesAndTheirChunks) {
  std::unique_ptr<TraceBuffer> vector =
      TraceBuffer::CreateTraceBufferVectorOfSize(8);
  std::unique_ptr<TraceBuffer> ring =
      TraceBuffer::CreateTraceBufferRingBuffer(8);
  for (TraceBuffer* buffer : {vector.get(), ring.get()}) {
    size_t index;
    std::unique_ptr<TraceBufferChunk> returned = buffer->GetChunk(&index);
    AddNamed(returned.get(), "e");
    buffer->ReturnChunk(index, std::move(returned));
    std::unique_ptr<TraceBufferChunk> out = buffer->GetChunk(&index);
    TraceEventMemoryOverhead overhead;
    buffer->EstimateTraceMemoryOverhead(&overhead);
    EXPECT_EQ(1u, overhead.GetCount(TraceEventMemoryOverhead::kTraceBuffer));
    // Only the returned chunk.
    EXPECT_EQ(1u,
              overhead.GetCount(TraceEventMemoryOverhead::kTraceBufferChunk));
    EXPECT_EQ(1u, overhead.GetCount(TraceEventMemoryOverhead::kTraceEvent));
  }
  TraceEventMemoryOverhead overhead;
  vector->EstimateTraceMemoryOverhead(&overhead);
  EXPECT_GE(overhead.GetAllocatedSize(TraceEventMemoryOverhead::kTraceBuffer),
            8 * sizeof(void*));
  // The vector reserved 8 pointers but has only 2 slots in use, so its resident size is below its
  // allocated size.
  EXPECT_LT(overhead.GetResidentSize(TraceEventMemoryOverhead::kTraceBuffer),
            overhead.GetAllocatedSize(TraceEventMemoryOverhead::kTraceBuffer));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
