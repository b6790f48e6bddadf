// ChunkedTaskDeque: the double-ended queue of tasks behind every work queue
// and every task queue's immediate incoming queue. Tasks live in a chain of
// ring-buffer chunks, so appending and popping allocate only when a chunk
// fills or empties, and swapping two deques is constant time.
//
// Chunks grow by half plus 2 (capacities 4, 8, 14, 23, 36, ...); a chunk of
// capacity c holds c - 1 tasks, one slot always free. MaybeShrinkQueue gives
// back storage that recent use has not needed, at most once every 5 s.
//
// A head chunk that runs dry is kept as the spare (the largest one so far)
// and becomes the next chunk the back needs: a queue that fills and drains
// in bursts reuses its storage instead of mapping fresh memory for every
// burst. The spare travels with the storage in a swap and goes in a shrink.
#ifndef BASE_TASK_SEQUENCE_MANAGER_CHUNKED_TASK_DEQUE_H_
#define BASE_TASK_SEQUENCE_MANAGER_CHUNKED_TASK_DEQUE_H_

#include <stddef.h>

#include <memory>
#include <new>
#include <utility>

#include "base/check.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/time/time.h"

namespace base {
namespace sequence_manager {
namespace internal {

class ChunkedTaskDeque {
 public:
  ChunkedTaskDeque();
  ChunkedTaskDeque(const ChunkedTaskDeque&) = delete;
  ChunkedTaskDeque& operator=(const ChunkedTaskDeque&) = delete;
  ~ChunkedTaskDeque();

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // The sum of the chunks' capacities, the spare not included.
  size_t capacity() const;
  // The capacity of the spare chunk; 0 without one.
  size_t spare_capacity() const { return spare_ ? spare_->capacity() : 0; }
  size_t max_size_since_last_shrink() const {
    return max_size_since_last_shrink_;
  }

  // The queue must not be empty.
  Task& front() {
    CHECK(!empty());
    return head_->front();
  }
  const Task& front() const {
    CHECK(!empty());
    return head_->front();
  }
  Task& back();
  const Task& back() const;
  // The i-th task from the front, for walks that do not change the queue.
  const Task& at(size_t index) const;

  void push_back(Task task);
  // Builds the task in place at the back; returns it.
  template <typename... Args>
  Task& emplace_back(Args&&... args) {
    Task* slot = new (PrepareBackSlot()) Task(std::forward<Args>(args)...);
    OnPushed();
    return *slot;
  }
  // Grows the head with a small chunk when it is full.
  void push_front(Task task);
  // Nothing when empty. Defined here, with the append below, for the one
  // pop and the one push every task makes.
  void pop_front() {
    if (empty())
      return;
    head_->pop_front();
    if (head_->empty() && head_->next())
      DropEmptyHead();
    --size_;
  }
  // Frees every chunk, the spare too.
  void clear();

  // Moves every task into one chunk of capacity `n`, which must exceed the
  // size; the old chunks and the spare are freed.
  void SetCapacity(size_t n);
  // Shrinks to the largest size seen since the last shrink (plus one slot,
  // at least 4) when that saves more than 16 slots, the spare's counted,
  // and 5 s have passed since the last shrink.
  void MaybeShrinkQueue();

  void swap(ChunkedTaskDeque& other);

 private:
  // One ring of slots. Its tasks sit after front_index_ up to and including
  // back_index_; front == back means empty, and the slot after back being the
  // front means full.
  class Chunk {
   public:
    explicit Chunk(size_t capacity)
        : capacity_(capacity),
          slots_(static_cast<Task*>(
              ::operator new(capacity * sizeof(Task),
                             std::align_val_t(alignof(Task))))) {}
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // Later chunks go first, then the tasks of this one, front to back.
    ~Chunk() {
      next_.reset();
      while (!empty())
        pop_front();
      ::operator delete(slots_, std::align_val_t(alignof(Task)));
    }

    size_t capacity() const { return capacity_; }
    bool empty() const { return front_index_ == back_index_; }
    bool full() const { return Next(back_index_) == front_index_; }
    size_t size() const {
      return back_index_ >= front_index_
                 ? back_index_ - front_index_
                 : capacity_ - front_index_ + back_index_;
    }

    Task& front() const { return slots_[Next(front_index_)]; }
    Task& back() { return slots_[back_index_]; }
    Task& at(size_t index) {
      return slots_[(front_index_ + 1 + index) % capacity_];
    }

    // The slot for the next task at the back; the caller builds it there.
    void* AdvanceBack() {
      back_index_ = Next(back_index_);
      return &slots_[back_index_];
    }
    void push_front(Task task) {
      new (&slots_[front_index_]) Task(std::move(task));
      front_index_ = front_index_ == 0 ? capacity_ - 1 : front_index_ - 1;
    }
    void pop_front() {
      front_index_ = Next(front_index_);
      slots_[front_index_].~Task();
    }

    std::unique_ptr<Chunk>& next() { return next_; }

    // An empty chunk taken back into a chain starts at its first slot.
    void Reset() {
      front_index_ = 0;
      back_index_ = 0;
    }

   private:
    size_t Next(size_t index) const {
      return index + 1 == capacity_ ? 0 : index + 1;
    }

    const size_t capacity_;
    size_t front_index_ = 0;
    size_t back_index_ = 0;
    Task* const slots_;
    std::unique_ptr<Chunk> next_;
  };

  // Makes room at the back (a new chunk when the tail is full) and returns
  // the raw slot the next task goes into; OnPushed accounts for it.
  void* PrepareBackSlot() {
    if (tail_ && !tail_->full())
      return tail_->AdvanceBack();
    return PrepareBackSlotInNewChunk();
  }
  void* PrepareBackSlotInNewChunk();
  void OnPushed() {
    ++size_;
    if (size_ > max_size_since_last_shrink_)
      max_size_since_last_shrink_ = size_;
  }
  // The head ran dry and a chunk follows it: the follower becomes the head,
  // and the old head the spare unless the spare is larger.
  void DropEmptyHead();
  // The spare, or else a new chunk of `capacity`.
  std::unique_ptr<Chunk> TakeSpareOrNewChunk(size_t capacity);

  // The chunk appended when the tail of capacity `capacity` is full.
  static size_t NextChunkCapacity(size_t capacity) {
    return capacity + capacity / 2 + 2;
  }

  std::unique_ptr<Chunk> head_;
  Chunk* tail_ = nullptr;
  std::unique_ptr<Chunk> spare_;
  size_t size_ = 0;
  size_t max_size_since_last_shrink_ = 0;
  TimeTicks next_resize_time_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_CHUNKED_TASK_DEQUE_H_
