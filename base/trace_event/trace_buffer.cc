/*
 * Lends 64-event chunks to recording threads and takes them back, under two storage policies.
 * GetChunk moves a chunk out with its slot index, and ReturnChunk moves it into that slot; only
 * then can handle lookups and the NextChunk walk reach it, so a null slot stands for a chunk that
 * is not in the buffer. The ring queues its slot indexes and renumbers a chunk on reuse, while the
 * vector appends a slot per request. Both fold the chunks' own running memory estimates into
 * theirs.
 */
#include "base/trace_event/trace_buffer.h"

#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

namespace {

// Sequence numbers are never 0, also after they wrap.
uint32_t NextSeq(uint32_t* next) {
  // The test comes before the increment, so the value after 4294967295 is stored as 0 and raised
  // to 1 on the next call. A handle with sequence number 0 therefore matches no ring chunk.
  if (*next == 0)
    *next = 1;
  return (*next)++;
}

using ChunkSlots = std::vector<std::unique_ptr<TraceBufferChunk>>;

// The record `handle` names among the returned chunks; a chunk out of the
// buffer, or one reused under another sequence number, finds nothing.
TraceEvent* FindEvent(const ChunkSlots& chunks, TraceEventHandle handle) {
  // The bound is the number of slots present, not the buffer's maximum, because both buffers grow
  // their slot vector on demand.
  if (handle.chunk_index >= chunks.size())
    return nullptr;
  TraceBufferChunk* chunk = chunks[handle.chunk_index].get();
  if (!chunk || chunk->seq() != handle.chunk_seq)
    return nullptr;
  return chunk->GetEventAt(handle.event_index);
}

// Runs before construction, so the slot reserve and the ring's queue are sized from the capped
// count. 8000000 passes silently; 8000001 is logged and becomes 8000000.
size_t CappedChunks(size_t max_chunks) {
  if (max_chunks <= TraceBuffer::kMaxChunks)
    return max_chunks;
  LOG(ERROR) << "Trace buffer of " << max_chunks << " chunks capped at "
             << TraceBuffer::kMaxChunks;
  return TraceBuffer::kMaxChunks;
}

// The queue places from head up to tail hold the indexes that may be handed out, oldest first.
// With two chunks there are three places: the queue starts as 0, 1 with head 0 and tail 2, and
// after two GetChunk calls head equals tail, which means empty.
class TraceBufferRingBuffer : public TraceBuffer {
 public:
  explicit TraceBufferRingBuffer(size_t max_chunks)
      : max_chunks_(max_chunks),
        recyclable_chunks_queue_(new size_t[queue_capacity()]),
        queue_head_(0),
        queue_tail_(max_chunks),
        current_iteration_index_(0),
        current_chunk_seq_(1) {
    chunks_.reserve(max_chunks);
    // All indexes are queued before a chunk exists; chunks are made on first use. The spare last
    // place stays unset until ReturnChunk writes it.
    for (size_t i = 0; i < max_chunks; ++i)
      recyclable_chunks_queue_[i] = i;
  }

  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override {
    // Every chunk is out (more threads hold one than the ring has): there
    // is none to hand out, and the stale index at the head must not be.
    if (QueueIsEmpty())
      return nullptr;

    *index = recyclable_chunks_queue_[queue_head_];
    queue_head_ = NextQueueIndex(queue_head_);
    // Each hand-out restarts the NextChunk walk at the new oldest chunk, since the walk may have
    // stood on the place just taken.
    current_iteration_index_ = queue_head_;

    if (*index >= chunks_.size())
      chunks_.resize(*index + 1);

    std::unique_ptr<TraceBufferChunk> chunk = std::move(chunks_[*index]);
    const uint32_t seq = NextSeq(&current_chunk_seq_);
    // A slot used before still holds its chunk, whose storage is reused; the new number is what
    // makes earlier handles stale.
    if (chunk)
      chunk->Reset(seq);
    else
      chunk = std::make_unique<TraceBufferChunk>(seq);
    return chunk;
  }

  // The index must come from GetChunk and be returned once, which keeps the queue from
  // overflowing. The order of return, not of hand-out, decides the order of recycling.
  void ReturnChunk(size_t index,
                   std::unique_ptr<TraceBufferChunk> chunk) override {
    chunks_[index] = std::move(chunk);
    recyclable_chunks_queue_[queue_tail_] = index;
    queue_tail_ = NextQueueIndex(queue_tail_);
  }

  bool IsFull() const override { return false; }
  size_t Size() const override {
    return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize;
  }
  size_t Capacity() const override {
    return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize;
  }

  TraceEvent* GetEventByHandle(TraceEventHandle handle) override {
    return FindEvent(chunks_, handle);
  }

  const TraceBufferChunk* NextChunk() override {
    if (chunks_.empty())
      return nullptr;
    // The walk reads the queue without removing anything. At the tail it stays put and keeps
    // answering null until a chunk is returned or handed out.
    while (current_iteration_index_ != queue_tail_) {
      const size_t chunk_index =
          recyclable_chunks_queue_[current_iteration_index_];
      current_iteration_index_ = NextQueueIndex(current_iteration_index_);
      // Indexes never handed out have no slot yet.
      if (chunk_index >= chunks_.size())
        continue;
      return chunks_[chunk_index].get();
    }
    return nullptr;
  }

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    overhead->Add(TraceEventMemoryOverhead::kTraceBuffer, sizeof(*this));
    for (size_t queue_index = queue_head_; queue_index != queue_tail_;
         queue_index = NextQueueIndex(queue_index)) {
      const size_t chunk_index = recyclable_chunks_queue_[queue_index];
      if (chunk_index >= chunks_.size())
        continue;
      if (chunks_[chunk_index])
        chunks_[chunk_index]->EstimateTraceMemoryOverhead(overhead);
    }
  }

 private:
  bool QueueIsEmpty() const { return queue_head_ == queue_tail_; }
  size_t NextQueueIndex(size_t index) const {
    return ++index < queue_capacity() ? index : 0;
  }
  // One place more than chunks, so that a full queue and an empty one
  // differ.
  size_t queue_capacity() const { return max_chunks_ + 1; }

  const size_t max_chunks_;
  ChunkSlots chunks_;
  std::unique_ptr<size_t[]> recyclable_chunks_queue_;
  size_t queue_head_;
  size_t queue_tail_;
  size_t current_iteration_index_;
  uint32_t current_chunk_seq_;
};

// Slots are append-only and never reused, so the sequence number can simply be the index plus one.
// The maximum decides only when IsFull turns true and does not limit GetChunk.
class TraceBufferVector : public TraceBuffer {
 public:
  explicit TraceBufferVector(size_t max_chunks)
      : in_flight_chunk_count_(0),
        current_iteration_index_(0),
        max_chunks_(max_chunks) {
    chunks_.reserve(max_chunks_);
  }

  // Also once full: metadata events and thread buffers being flushed still
  // need chunks.
  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override {
    *index = chunks_.size();
    // The null placeholder reserves the index, so later calls move on even while this chunk is
    // out.
    chunks_.push_back(nullptr);
    ++in_flight_chunk_count_;
    return std::make_unique<TraceBufferChunk>(static_cast<uint32_t>(*index) +
                                              1);
  }

  void ReturnChunk(size_t index,
                   std::unique_ptr<TraceBufferChunk> chunk) override {
    --in_flight_chunk_count_;
    chunks_[index] = std::move(chunk);
  }

  bool IsFull() const override { return chunks_.size() >= max_chunks_; }
  size_t Size() const override {
    return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize;
  }
  size_t Capacity() const override {
    return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize;
  }

  TraceEvent* GetEventByHandle(TraceEventHandle handle) override {
    return FindEvent(chunks_, handle);
  }

  const TraceBufferChunk* NextChunk() override {
    // The position only moves forward: a chunk returned to a slot already passed is not visited.
    while (current_iteration_index_ < chunks_.size()) {
      // Chunks still out are skipped.
      const TraceBufferChunk* chunk = chunks_[current_iteration_index_++].get();
      if (chunk)
        return chunk;
    }
    return nullptr;
  }

  void EstimateTraceMemoryOverhead(
      TraceEventMemoryOverhead* overhead) override {
    const size_t chunks_ptr_vector_allocated_size =
        sizeof(*this) +
        chunks_.capacity() * sizeof(decltype(chunks_)::value_type);
    const size_t chunks_ptr_vector_resident_size =
        sizeof(*this) + chunks_.size() * sizeof(decltype(chunks_)::value_type);
    overhead->Add(TraceEventMemoryOverhead::kTraceBuffer,
                  chunks_ptr_vector_allocated_size,
                  chunks_ptr_vector_resident_size);
    for (const auto& chunk : chunks_) {
      if (chunk)
        chunk->EstimateTraceMemoryOverhead(overhead);
    }
  }

 private:
  size_t in_flight_chunk_count_;
  size_t current_iteration_index_;
  const size_t max_chunks_;
  ChunkSlots chunks_;
};

}  // namespace

TraceBufferChunk::TraceBufferChunk(uint32_t seq) : next_free_(0), seq_(seq) {}

TraceBufferChunk::~TraceBufferChunk() = default;

void TraceBufferChunk::Reset(uint32_t new_seq) {
  for (size_t i = 0; i < next_free_; ++i)
    chunk_[i].Reset();
  next_free_ = 0;
  seq_ = new_seq;
  // The estimate describes the old events; kept, its count would make the next estimate skip that
  // many new ones.
  cached_overhead_estimate_.reset();
}

TraceEvent* TraceBufferChunk::AddTraceEvent(size_t* event_index) {
  *event_index = next_free_++;
  return &chunk_[*event_index];
}

void TraceBufferChunk::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  if (!cached_overhead_estimate_) {
    cached_overhead_estimate_ = std::make_unique<TraceEventMemoryOverhead>();
    // The records are counted one by one below.
    cached_overhead_estimate_->Add(TraceEventMemoryOverhead::kTraceBufferChunk,
                                   sizeof(*this) - sizeof(chunk_));
  }

  // Events are appended in order and counted once, so the count is also the index of the first
  // uncounted event. After an estimate at 10 events, the next one starts at record 10.
  const size_t num_cached_estimated_events =
      cached_overhead_estimate_->GetCount(
          TraceEventMemoryOverhead::kTraceEvent);

  if (IsFull() && num_cached_estimated_events == kTraceBufferChunkSize) {
    overhead->Update(*cached_overhead_estimate_);
    return;
  }

  for (size_t i = num_cached_estimated_events; i < size(); ++i)
    chunk_[i].EstimateTraceMemoryOverhead(cached_overhead_estimate_.get());

  if (IsFull()) {
    // The cache adds its own size once, when the chunk is full and the estimate final; later calls
    // leave through the early return above.
    cached_overhead_estimate_->AddSelf();
  } else {
    // Unused slots are counted fresh each time: they fill up.
    const size_t num_free_events = kTraceBufferChunkSize - size();
    overhead->Add(TraceEventMemoryOverhead::kUnusedTraceEvent,
                  num_free_events * sizeof(TraceEvent));
  }

  overhead->Update(*cached_overhead_estimate_);
}

// static
std::unique_ptr<TraceBuffer> TraceBuffer::CreateTraceBufferRingBuffer(
    size_t max_chunks) {
  return std::make_unique<TraceBufferRingBuffer>(CappedChunks(max_chunks));
}

// static
std::unique_ptr<TraceBuffer> TraceBuffer::CreateTraceBufferVectorOfSize(
    size_t max_chunks) {
  return std::make_unique<TraceBufferVector>(CappedChunks(max_chunks));
}

}  // namespace trace_event
}  // namespace base
