// TraceBuffer: where the trace log keeps recorded events, in chunks of 64.
//
// A thread that records takes a whole chunk (GetChunk), fills it without a
// lock and hands it back (ReturnChunk) when it is full or its events are
// to be flushed; a returned event is found again by its handle, and the
// flush walks the returned chunks (NextChunk).
//
//   std::unique_ptr<TraceBuffer> buffer =
//       TraceBuffer::CreateTraceBufferVectorOfSize(4000);
//   size_t index;
//   std::unique_ptr<TraceBufferChunk> chunk = buffer->GetChunk(&index);
//   size_t event_index;
//   TraceEvent* event = chunk->AddTraceEvent(&event_index);
//   ...
//   buffer->ReturnChunk(index, std::move(chunk));
//
// Two kinds exist: a ring that recycles its oldest chunk forever, and a
// vector that reports full once it reaches its size. Buffers have no lock:
// the trace log calls them under its own.
#ifndef BASE_TRACE_EVENT_TRACE_BUFFER_H_
#define BASE_TRACE_EVENT_TRACE_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "base/trace_event/trace_event_handle.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// 64 event records and the sequence number that tells this use of the
// chunk from earlier ones.
class TraceBufferChunk {
 public:
  static constexpr size_t kTraceBufferChunkSize = 64;

  explicit TraceBufferChunk(uint32_t seq);
  TraceBufferChunk(const TraceBufferChunk&) = delete;
  TraceBufferChunk& operator=(const TraceBufferChunk&) = delete;
  ~TraceBufferChunk();

  // Empties the chunk for a new use under `new_seq`.
  void Reset(uint32_t new_seq);
  // The next free record; the caller checks IsFull first.
  TraceEvent* AddTraceEvent(size_t* event_index);
  bool IsFull() const { return next_free_ == kTraceBufferChunkSize; }

  uint32_t seq() const { return seq_; }
  size_t capacity() const { return kTraceBufferChunkSize; }
  size_t size() const { return next_free_; }

  TraceEvent* GetEventAt(size_t index) { return &chunk_[index]; }
  const TraceEvent* GetEventAt(size_t index) const { return &chunk_[index]; }

  // The estimate is kept and only extended by the events added since the
  // last one.
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

 private:
  size_t next_free_;
  std::unique_ptr<TraceEventMemoryOverhead> cached_overhead_estimate_;
  TraceEvent chunk_[kTraceBufferChunkSize];
  uint32_t seq_;
};

class TraceBuffer {
 public:
  // The most chunks a buffer holds: room for half a billion events, and an
  // index that a handle always stores whole.
  static constexpr size_t kMaxChunks = 8000000;

  virtual ~TraceBuffer() = default;

  // A chunk to fill and its index; null when none can be had.
  virtual std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) = 0;
  virtual void ReturnChunk(size_t index,
                           std::unique_ptr<TraceBufferChunk> chunk) = 0;

  virtual bool IsFull() const = 0;
  // Event slots held, and the most it will hold.
  virtual size_t Size() const = 0;
  virtual size_t Capacity() const = 0;

  // The returned event `handle` names, or null (also for a stale handle).
  virtual TraceEvent* GetEventByHandle(TraceEventHandle handle) = 0;

  // The returned chunks one by one for the flush, oldest first; null at the
  // end.
  virtual const TraceBufferChunk* NextChunk() = 0;

  virtual void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) = 0;

  // A chunk count above kMaxChunks is capped (with an ERROR line).
  static std::unique_ptr<TraceBuffer> CreateTraceBufferRingBuffer(
      size_t max_chunks);
  static std::unique_ptr<TraceBuffer> CreateTraceBufferVectorOfSize(
      size_t max_chunks);
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_BUFFER_H_
