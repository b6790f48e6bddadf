/*
 * Stores tasks in a linked chain of ring buffers: pushes at the back fill the tail chunk, pops
 * drain the head, and a drained head with a follower is unlinked. head_ owns the chain through the
 * next() links while tail_ is a bare pointer to its last chunk, so the two must change together.
 * size_ is counted apart from the chunks' own indices, so a slot prepared at the back must be
 * filled and counted before the deque is used again.
 */
#include "base/task/sequence_manager/chunked_task_deque.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/check.h"
#include "base/debug/alias.h"
#include "base/time/time_override.h"

namespace base {
namespace sequence_manager {
namespace internal {

namespace {

constexpr size_t kInitialChunkCapacity = 4;
// A shrink must save more than this many slots to be worth the copy.
constexpr size_t kMinimumShrinkSavings = 16;
constexpr TimeDelta kMinimumShrinkInterval = TimeDelta::FromSeconds(5);

}  // namespace

ChunkedTaskDeque::ChunkedTaskDeque() = default;

ChunkedTaskDeque::~ChunkedTaskDeque() = default;

size_t ChunkedTaskDeque::capacity() const {
  size_t capacity = 0;
  for (Chunk* chunk = head_.get(); chunk; chunk = chunk->next().get())
    capacity += chunk->capacity();
  return capacity;
}

Task& ChunkedTaskDeque::back() {
  CHECK(!empty());
  return tail_->back();
}

const Task& ChunkedTaskDeque::back() const {
  CHECK(!empty());
  return tail_->back();
}

const Task& ChunkedTaskDeque::at(size_t index) const {
  CHECK_LT(index, size_);
  // The check above ends this loop: with 3 and 5 tasks in two chunks, index 4 becomes 4 - 3 = 1 in
  // the second.
  for (Chunk* chunk = head_.get();; chunk = chunk->next().get()) {
    const size_t chunk_size = chunk->size();
    if (index < chunk_size)
      return chunk->at(index);
    index -= chunk_size;
  }
}

std::unique_ptr<ChunkedTaskDeque::Chunk> ChunkedTaskDeque::TakeSpareOrNewChunk(
    size_t capacity) {
  if (spare_) {
    spare_->Reset();
    return std::move(spare_);
  }
  return std::make_unique<Chunk>(capacity);
}

void* ChunkedTaskDeque::PrepareBackSlotInNewChunk() {
  if (!head_) {
    head_ = TakeSpareOrNewChunk(kInitialChunkCapacity);
    tail_ = head_.get();
  } else if (tail_->full()) {
    // Kept in memory so that a crash in the allocation below shows how big
    // the queue had grown.
    size_t size = size_;
    debug::Alias(&size);
    // The spare is taken even when smaller than asked for: behind a full tail of 14, a spare of 8
    // replaces a new 23, and the chunk after it gets 8 + 4 + 2 = 14.
    tail_->next() = TakeSpareOrNewChunk(NextChunkCapacity(tail_->capacity()));
    tail_ = tail_->next().get();
  }
  return tail_->AdvanceBack();
}

void ChunkedTaskDeque::push_back(Task task) {
  emplace_back(std::move(task));
}

void ChunkedTaskDeque::push_front(Task task) {
  if (!head_) {
    head_ = std::make_unique<Chunk>(kInitialChunkCapacity);
    tail_ = head_.get();
  } else if (head_->full()) {
    size_t size = size_;
    debug::Alias(&size);
    // Pushes to the front are rare (requeued non-nestable tasks): a small
    // chunk is enough.
    auto chunk = std::make_unique<Chunk>(kInitialChunkCapacity);
    chunk->next() = std::move(head_);
    head_ = std::move(chunk);
  }
  head_->push_front(std::move(task));
  ++size_;
  max_size_since_last_shrink_ = std::max(max_size_since_last_shrink_, size_);
}

void ChunkedTaskDeque::DropEmptyHead() {
  // The follower is detached first, because a chunk owns its successors and freeing the emptied
  // one would destroy the rest of the chain.
  std::unique_ptr<Chunk> next = std::move(head_->next());
  std::unique_ptr<Chunk> emptied = std::move(head_);
  head_ = std::move(next);
  if (!spare_ || emptied->capacity() > spare_->capacity())
    spare_ = std::move(emptied);
}

void ChunkedTaskDeque::clear() {
  spare_.reset();
  head_.reset();
  tail_ = nullptr;
  size_ = 0;
}

void ChunkedTaskDeque::SetCapacity(size_t n) {
  CHECK_GT(n, size_);
  auto chunk = std::make_unique<Chunk>(n);
  while (!empty()) {
    new (chunk->AdvanceBack()) Task(std::move(front()));
    pop_front();
  }
  head_ = std::move(chunk);
  tail_ = head_.get();
  // The pops above counted size_ down to 0 and may have left a drained chunk as the spare, so the
  // size is restored here and the spare freed last.
  size_ = tail_->size();
  spare_.reset();
}

void ChunkedTaskDeque::MaybeShrinkQueue() {
  if (!tail_)
    return;
  const TimeTicks now = TimeTicksNowIgnoringOverride();
  if (now < next_resize_time_)
    return;
  const size_t target =
      std::max(max_size_since_last_shrink_ + 1, kInitialChunkCapacity);
  // Restarted even if no shrink follows, so an old burst holds storage only until the next check
  // that gets this far.
  max_size_since_last_shrink_ = size_;
  // A peak of 5 gives a target of 6; with 26 slots held, 6 + 16 = 22 is less, so the deque
  // shrinks.
  if (target + kMinimumShrinkSavings < capacity() + spare_capacity()) {
    SetCapacity(target);
    next_resize_time_ = now + kMinimumShrinkInterval;
  }
}

void ChunkedTaskDeque::swap(ChunkedTaskDeque& other) {
  // The chunks stay where they are on the heap, so each tail_ remains valid after the exchange.
  std::swap(head_, other.head_);
  std::swap(tail_, other.tail_);
  std::swap(spare_, other.spare_);
  std::swap(size_, other.size_);
  std::swap(max_size_since_last_shrink_, other.max_size_since_last_shrink_);
  std::swap(next_resize_time_, other.next_resize_time_);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
