/*
 * Turns priorities and shutdown behaviors into their enumerator names, with the stream operators
 * built on the same functions so that both give one text.
 */
#include "base/task/task_traits.h"

#include <ostream>

namespace base {

const char* TaskPriorityToString(TaskPriority priority) {
  switch (priority) {
    case TaskPriority::BEST_EFFORT:
      return "BEST_EFFORT";
    case TaskPriority::USER_VISIBLE:
      return "USER_VISIBLE";
    case TaskPriority::USER_BLOCKING:
      return "USER_BLOCKING";
  }
  // Reached only by a value that matches no enumerator, such as 3 cast to the type. Without a
  // default case, compilers can warn when a new enumerator is not handled.
  return "";
}

const char* TaskShutdownBehaviorToString(TaskShutdownBehavior behavior) {
  switch (behavior) {
    case TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN:
      return "CONTINUE_ON_SHUTDOWN";
    case TaskShutdownBehavior::SKIP_ON_SHUTDOWN:
      return "SKIP_ON_SHUTDOWN";
    case TaskShutdownBehavior::BLOCK_SHUTDOWN:
      return "BLOCK_SHUTDOWN";
  }
  return "";
}

std::ostream& operator<<(std::ostream& os, const TaskPriority& priority) {
  return os << TaskPriorityToString(priority);
}

std::ostream& operator<<(std::ostream& os,
                         const TaskShutdownBehavior& behavior) {
  return os << TaskShutdownBehaviorToString(behavior);
}

}  // namespace base
