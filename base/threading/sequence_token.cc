/*
 * Hands out sequence and task tokens from two atomic counters and tracks which pair is current on
 * each thread. The thread-local slots hold pointers into the active scope object, not copies of
 * the tokens. A scope saves the previous pointers and puts them back when it ends, so nested
 * scopes must end in reverse order on the thread that created them.
 */
#include "base/threading/sequence_token.h"

#include <atomic>

#include "base/threading/thread_local.h"

namespace base {
namespace {

std::atomic<int> g_sequence_token_generator{0};
std::atomic<int> g_task_token_generator{0};

// The next value of a counter. After 2^32 tokens the counter wraps; it then
// skips -1, which would read as "no token".
int NextToken(std::atomic<int>& generator) {
  // Relaxed order is enough: the atomic increment alone gives concurrent callers different values,
  // and no other data is published through the counter.
  int token = generator.fetch_add(1, std::memory_order_relaxed);
  while (token == -1)
    token = generator.fetch_add(1, std::memory_order_relaxed);
  return token;
}

// The slot is never deleted, so it has no destruction order to clash with.
ThreadLocalPointer<const SequenceToken>& CurrentSequenceToken() {
  static auto* const pointer = new ThreadLocalPointer<const SequenceToken>();
  return *pointer;
}

ThreadLocalPointer<const TaskToken>& CurrentTaskToken() {
  static auto* const pointer = new ThreadLocalPointer<const TaskToken>();
  return *pointer;
}

}  // namespace

// An invalid token equals nothing, not even another invalid one. Two threads without a sequence
// therefore do not compare as being on the same one.
bool SequenceToken::operator==(const SequenceToken& other) const {
  return token_ == other.token_ && IsValid();
}

bool SequenceToken::operator!=(const SequenceToken& other) const {
  return !(*this == other);
}

bool SequenceToken::IsValid() const {
  return token_ != kInvalidSequenceToken;
}

int SequenceToken::ToInternalValue() const {
  return token_;
}

// static
SequenceToken SequenceToken::Create() {
  return SequenceToken(NextToken(g_sequence_token_generator));
}

// static
SequenceToken SequenceToken::GetForCurrentThread() {
  const SequenceToken* current = CurrentSequenceToken().Get();
  // Returns a copy, so the result stays usable after the scope has ended.
  return current ? *current : SequenceToken();
}

bool TaskToken::operator==(const TaskToken& other) const {
  return token_ == other.token_ && IsValid();
}

bool TaskToken::operator!=(const TaskToken& other) const {
  return !(*this == other);
}

bool TaskToken::IsValid() const {
  return token_ != kInvalidTaskToken;
}

// static
TaskToken TaskToken::Create() {
  return TaskToken(NextToken(g_task_token_generator));
}

// static
TaskToken TaskToken::GetForCurrentThread() {
  const TaskToken* current = CurrentTaskToken().Get();
  return current ? *current : TaskToken();
}

// The previous pointers are read in the initializer list, before the body overwrites the slots.
// Every scope creates a new task token, even when the sequence token is the same as before.
ScopedSetSequenceTokenForCurrentThread::ScopedSetSequenceTokenForCurrentThread(
    const SequenceToken& sequence_token)
    : sequence_token_(sequence_token),
      task_token_(TaskToken::Create()),
      previous_sequence_token_(CurrentSequenceToken().Get()),
      previous_task_token_(CurrentTaskToken().Get()) {
  CurrentSequenceToken().Set(&sequence_token_);
  CurrentTaskToken().Set(&task_token_);
}

ScopedSetSequenceTokenForCurrentThread::
    ~ScopedSetSequenceTokenForCurrentThread() {
  CurrentSequenceToken().Set(previous_sequence_token_);
  CurrentTaskToken().Set(previous_task_token_);
}

}  // namespace base
