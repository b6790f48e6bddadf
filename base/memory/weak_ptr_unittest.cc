/*
 * Tests weak pointers to an object that embeds its own factory: when they read null, how long
 * their flag lives, and how they move, convert and fail on dereference.
 */
#include "base/memory/weak_ptr.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace base {
namespace {

struct Base {
  int value = 1;
};

struct Target : Base {
  int more = 2;
  WeakPtrFactory<Target> weak_factory{this};
};

TEST(WeakPtrTest, ReadsTheObjectUntilTheFactoryGoes) {
  WeakPtr<Target> weak;
  {
    Target target;
    weak = target.weak_factory.GetWeakPtr();
    EXPECT_EQ(&target, weak.get());
    EXPECT_TRUE(weak);
    EXPECT_EQ(2, weak->more);
    EXPECT_TRUE(weak.MaybeValid());
  }
  EXPECT_EQ(nullptr, weak.get());
  EXPECT_FALSE(weak);
  EXPECT_TRUE(weak == nullptr);
  EXPECT_FALSE(weak.MaybeValid());
}

TEST(WeakPtrTest, InvalidatingSparesPointersTakenAfterwards) {
  Target target;
  WeakPtr<Target> before = target.weak_factory.GetWeakPtr();
  // The copy shares the flag of the pointer it was made from, so a single invalidation has to
  // reach both.
  WeakPtr<Target> copy = before;
  target.weak_factory.InvalidateWeakPtrs();
  WeakPtr<Target> after = target.weak_factory.GetWeakPtr();
  EXPECT_EQ(nullptr, before.get());
  EXPECT_EQ(nullptr, copy.get());
  EXPECT_EQ(&target, after.get());
}

TEST(WeakPtrTest, TheFlagOutlivesTheFactoryWhileWeakPointersRemain) {
  // Under AddressSanitizer a flag freed with its factory makes the reads
  // below fail.
  auto target = std::make_unique<Target>();
  WeakPtr<Target> first = target->weak_factory.GetWeakPtr();
  WeakPtr<Target> second = first;
  target.reset();
  EXPECT_FALSE(first.MaybeValid());
  // Gives up one of the two remaining shares in the flag; the second pointer must now keep it
  // alive alone.
  first.reset();
  EXPECT_FALSE(second.MaybeValid());
  EXPECT_EQ(nullptr, second.get());
}

TEST(WeakPtrTest, DefaultAndMovedFromPointersAreNull) {
  WeakPtr<Target> none;
  EXPECT_EQ(nullptr, none.get());
  EXPECT_FALSE(none.MaybeValid());

  Target target;
  WeakPtr<Target> source = target.weak_factory.GetWeakPtr();
  WeakPtr<Target> moved = std::move(source);
  // Reading the moved-from pointer is deliberate: the move takes the flag along with the address.
  EXPECT_EQ(nullptr, source.get());
  EXPECT_EQ(&target, moved.get());
}

TEST(WeakPtrTest, ConvertsToABaseClassPointer) {
  Target target;
  // Uses the converting move constructor, which recomputes the address for Base but keeps Target's
  // flag, so invalidating Target's factory also nulls this pointer.
  WeakPtr<Base> base = target.weak_factory.GetWeakPtr();
  EXPECT_EQ(static_cast<Base*>(&target), base.get());
  target.weak_factory.InvalidateWeakPtrs();
  EXPECT_EQ(nullptr, base.get());
}

TEST(WeakPtrDeathTest, DereferencingAnInvalidPointerIsFatal) {
  WeakPtr<Target> weak;
  // The pattern matches the end of the CHECK message. Each statement dies in a child process, so
  // the test goes on to the next.
  EXPECT_DEATH((void)weak->more, "invalid WeakPtr");
  EXPECT_DEATH((void)*weak, "invalid WeakPtr");
}

}  // namespace
}  // namespace base
