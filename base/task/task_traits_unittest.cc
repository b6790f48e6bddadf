/*
 * Checks that traits keep their defaults, return what they were given and have the expected names.
 * One test also reads the raw bytes, so it depends on the order of the fields in TaskTraits.
 */
#include "base/task/task_traits.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TaskTraitsTest, DefaultsAreUserBlockingSkipOnShutdownAndNotExplicit) {
  // With no arguments the constructor applies nothing, so these values come from the field
  // initialisers, which leave the explicit bit clear.
  constexpr TaskTraits traits;
  EXPECT_EQ(TaskPriority::USER_BLOCKING, traits.priority());
  EXPECT_EQ(TaskShutdownBehavior::SKIP_ON_SHUTDOWN, traits.shutdown_behavior());
  EXPECT_EQ(ThreadPolicy::MAY_USE_BACKGROUND, traits.thread_policy());
  EXPECT_FALSE(traits.shutdown_behavior_set_explicitly());
  EXPECT_FALSE(traits.thread_policy_set_explicitly());
  EXPECT_FALSE(traits.may_block());
  EXPECT_FALSE(traits.with_base_sync_primitives());
  EXPECT_EQ(0, traits.extension_id());
}

TEST(TaskTraitsTest, GivenTraitsAreReadBackWithTheExplicitBitMasked) {
  // The order differs from that of the fields on purpose for the check: each argument finds its
  // Apply overload by type, not by position.
  constexpr TaskTraits traits(
      ThreadPolicy::FOREGROUND_REQUIRED, TaskShutdownBehavior::BLOCK_SHUTDOWN,
      TaskPriority::BEST_EFFORT, MayBlock(), WithBaseSyncPrimitives());
  EXPECT_EQ(ThreadPolicy::FOREGROUND_REQUIRED, traits.thread_policy());
  EXPECT_TRUE(traits.thread_policy_set_explicitly());
  EXPECT_EQ(TaskShutdownBehavior::BLOCK_SHUTDOWN, traits.shutdown_behavior());
  EXPECT_TRUE(traits.shutdown_behavior_set_explicitly());
  EXPECT_EQ(TaskPriority::BEST_EFFORT, traits.priority());
  EXPECT_TRUE(traits.may_block());
  EXPECT_TRUE(traits.with_base_sync_primitives());

  // The stored bytes carry the explicit bit: 0x81 and 0x82.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&traits);
  // The extension id takes byte 0, its data bytes 1 to 8 and the priority byte 9, so the shutdown
  // behavior is byte 10: 0x80 | 2 = 0x82. The thread policy follows with 0x80 | 1 = 0x81.
  EXPECT_EQ(0x82, bytes[10]);
  EXPECT_EQ(0x81, bytes[11]);
}

TEST(TaskTraitsTest, NamesOfPrioritiesAndBehaviorsAndEmptyTextOutOfRange) {
  struct {
    uint8_t value;
    const char* priority;
    const char* behavior;
  } kCases[] = {
      {0, "BEST_EFFORT", "CONTINUE_ON_SHUTDOWN"},
      {1, "USER_VISIBLE", "SKIP_ON_SHUTDOWN"},
      {2, "USER_BLOCKING", "BLOCK_SHUTDOWN"},
      {3, "", ""},
      {255, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    // Values such as 3 and 255 are valid here because both enums have uint8_t as their fixed
    // underlying type.
    const auto priority = static_cast<TaskPriority>(c.value);
    const auto behavior = static_cast<TaskShutdownBehavior>(c.value);
    EXPECT_STREQ(c.priority, TaskPriorityToString(priority));
    EXPECT_STREQ(c.behavior, TaskShutdownBehaviorToString(behavior));
    std::ostringstream stream;
    stream << priority << "|" << behavior;
    EXPECT_EQ(std::string(c.priority) + "|" + c.behavior, stream.str());
  }
}

}  // namespace
}  // namespace base
