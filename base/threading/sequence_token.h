// SequenceToken and TaskToken: process-unique numbers of a sequence of
// tasks and of one running task. While a task runs, the scheduler installs
// both on the running thread, so code can tell whether two calls come from
// the same sequence or the same task.
//
//   ScopedSetSequenceTokenForCurrentThread scope(sequence_token_);
//   RunTask();  // SequenceToken::GetForCurrentThread() == sequence_token_
//
// Two invalid tokens never compare equal.
#ifndef BASE_THREADING_SEQUENCE_TOKEN_H_
#define BASE_THREADING_SEQUENCE_TOKEN_H_

namespace base {

class SequenceToken {
 public:
  constexpr SequenceToken() = default;

  // True when both are valid and equal.
  bool operator==(const SequenceToken& other) const;
  bool operator!=(const SequenceToken& other) const;

  bool IsValid() const;
  int ToInternalValue() const;

  static SequenceToken Create();
  // Invalid when no sequence runs on the calling thread.
  static SequenceToken GetForCurrentThread();

 private:
  explicit SequenceToken(int token) : token_(token) {}

  static constexpr int kInvalidSequenceToken = -1;
  int token_ = kInvalidSequenceToken;
};

class TaskToken {
 public:
  constexpr TaskToken() = default;

  bool operator==(const TaskToken& other) const;
  bool operator!=(const TaskToken& other) const;

  bool IsValid() const;

  static TaskToken Create();
  // Invalid when no task runs on the calling thread.
  static TaskToken GetForCurrentThread();

 private:
  explicit TaskToken(int token) : token_(token) {}

  static constexpr int kInvalidTaskToken = -1;
  int token_ = kInvalidTaskToken;
};

// Installs a sequence token and a fresh task token on the calling thread
// for the scope. On exit the tokens of the enclosing scope (none outside
// every scope) are back: a task that runs a nested loop is itself again
// once the nested tasks are done.
class ScopedSetSequenceTokenForCurrentThread {
 public:
  explicit ScopedSetSequenceTokenForCurrentThread(
      const SequenceToken& sequence_token);
  ScopedSetSequenceTokenForCurrentThread(
      const ScopedSetSequenceTokenForCurrentThread&) = delete;
  ScopedSetSequenceTokenForCurrentThread& operator=(
      const ScopedSetSequenceTokenForCurrentThread&) = delete;
  ~ScopedSetSequenceTokenForCurrentThread();

 private:
  const SequenceToken sequence_token_;
  const TaskToken task_token_;
  const SequenceToken* const previous_sequence_token_;
  const TaskToken* const previous_task_token_;
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCE_TOKEN_H_
