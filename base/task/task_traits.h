// TaskTraits: what a posted task asks of the thread pool: how urgent it is
// (TaskPriority), what happens to it at shutdown (TaskShutdownBehavior),
// whether a best-effort task may run on background threads (ThreadPolicy),
// and whether it may block. Traits are plain 15-byte values, copied whole.
//
//   TaskTraits traits(TaskPriority::BEST_EFFORT, MayBlock(),
//                     TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN);
//
// Any trait not given keeps its default: USER_BLOCKING, SKIP_ON_SHUTDOWN,
// MAY_USE_BACKGROUND, no blocking. The traits remember which of the first
// three were given explicitly.
#ifndef BASE_TASK_TASK_TRAITS_H_
#define BASE_TASK_TASK_TRAITS_H_

#include <stdint.h>

#include <array>
#include <iosfwd>
#include <type_traits>

namespace base {

// A larger value is more urgent.
enum class TaskPriority : uint8_t {
  BEST_EFFORT = 0,
  USER_VISIBLE = 1,
  USER_BLOCKING = 2,
};

enum class TaskShutdownBehavior : uint8_t {
  // Not started when shutdown begins: dropped; running: not waited for.
  CONTINUE_ON_SHUTDOWN = 0,
  // Not started when shutdown begins: dropped; running: waited for.
  SKIP_ON_SHUTDOWN = 1,
  // Shutdown waits until the task has run.
  BLOCK_SHUTDOWN = 2,
};

enum class ThreadPolicy : uint8_t {
  // A BEST_EFFORT task may run on a background thread.
  MAY_USE_BACKGROUND = 0,
  // The task always runs on a foreground thread.
  FOREGROUND_REQUIRED = 1,
};

// The task may block (files, for instance).
struct MayBlock {};
// The task may wait on the foundation's synchronisation primitives.
struct WithBaseSyncPrimitives {};

// Opaque data for the task executor registered under `extension_id`
// (1 to 4); the foundation never reads it.
struct TaskTraitsExtensionStorage {
  uint8_t extension_id = 0;
  std::array<uint8_t, 8> data = {};
};

class TaskTraits {
 public:
  // Each argument is one of the trait types above, each type at most once.
  template <typename... Args>
  constexpr explicit TaskTraits(Args... args) {
    static_assert(
        ((std::is_same_v<Args, TaskPriority> +
              std::is_same_v<Args, TaskShutdownBehavior> +
              std::is_same_v<Args, ThreadPolicy> +
              std::is_same_v<Args, MayBlock> +
              std::is_same_v<Args, WithBaseSyncPrimitives> +
              std::is_same_v<Args, TaskTraitsExtensionStorage> ==
          1) &&
         ...),
        "TaskTraits takes TaskPriority, TaskShutdownBehavior, ThreadPolicy, "
        "MayBlock, WithBaseSyncPrimitives or TaskTraitsExtensionStorage");
    (Apply(args), ...);
  }
  constexpr TaskTraits(const TaskTraits&) = default;
  constexpr TaskTraits& operator=(const TaskTraits&) = default;

  constexpr TaskPriority priority() const {
    return static_cast<TaskPriority>(priority_);
  }
  constexpr TaskShutdownBehavior shutdown_behavior() const {
    return static_cast<TaskShutdownBehavior>(shutdown_behavior_ & kValueMask);
  }
  constexpr bool shutdown_behavior_set_explicitly() const {
    return (shutdown_behavior_ & kExplicitBit) != 0;
  }
  constexpr ThreadPolicy thread_policy() const {
    return static_cast<ThreadPolicy>(thread_policy_ & kValueMask);
  }
  constexpr bool thread_policy_set_explicitly() const {
    return (thread_policy_ & kExplicitBit) != 0;
  }
  constexpr bool may_block() const { return may_block_; }
  constexpr bool with_base_sync_primitives() const {
    return with_base_sync_primitives_;
  }
  constexpr uint8_t extension_id() const { return extension_id_; }
  constexpr const std::array<uint8_t, 8>& extension_data() const {
    return extension_data_;
  }

  // Moves already-built traits to another priority (a task source whose
  // runner was re-prioritised); every other field stays.
  constexpr void UpdatePriority(TaskPriority priority) {
    priority_ = static_cast<uint8_t>(priority);
  }

 private:
  static constexpr uint8_t kExplicitBit = 0x80;
  static constexpr uint8_t kValueMask = 0x7F;

  constexpr void Apply(TaskPriority priority) {
    priority_ = static_cast<uint8_t>(priority);
  }
  constexpr void Apply(TaskShutdownBehavior behavior) {
    shutdown_behavior_ = static_cast<uint8_t>(behavior) | kExplicitBit;
  }
  constexpr void Apply(ThreadPolicy policy) {
    thread_policy_ = static_cast<uint8_t>(policy) | kExplicitBit;
  }
  constexpr void Apply(MayBlock) { may_block_ = true; }
  constexpr void Apply(WithBaseSyncPrimitives) {
    with_base_sync_primitives_ = true;
  }
  constexpr void Apply(TaskTraitsExtensionStorage extension) {
    extension_id_ = extension.extension_id;
    extension_data_ = extension.data;
  }

  uint8_t extension_id_ = 0;
  std::array<uint8_t, 8> extension_data_ = {};
  uint8_t priority_ = static_cast<uint8_t>(TaskPriority::USER_BLOCKING);
  // The value in the low 7 bits, kExplicitBit when the builder gave it.
  uint8_t shutdown_behavior_ =
      static_cast<uint8_t>(TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  uint8_t thread_policy_ =
      static_cast<uint8_t>(ThreadPolicy::MAY_USE_BACKGROUND);
  bool may_block_ = false;
  bool with_base_sync_primitives_ = false;
  // Carried along with the rest; nothing sets or reads it.
  uint8_t reserved_ = 0;
};

static_assert(sizeof(TaskTraits) == 15, "TaskTraits is a 15-byte value");

// "BEST_EFFORT", "USER_VISIBLE", "USER_BLOCKING"; "" for any other value.
const char* TaskPriorityToString(TaskPriority priority);
// "CONTINUE_ON_SHUTDOWN", "SKIP_ON_SHUTDOWN", "BLOCK_SHUTDOWN"; "" otherwise.
const char* TaskShutdownBehaviorToString(TaskShutdownBehavior behavior);

// Write exactly the text of the matching function above.
std::ostream& operator<<(std::ostream& os, const TaskPriority& priority);
std::ostream& operator<<(std::ostream& os,
                         const TaskShutdownBehavior& behavior);

}  // namespace base

#endif  // BASE_TASK_TASK_TRAITS_H_
