/*
 * Exercises how OnceCallback and RepeatingCallback hold, share, compare and release a bound state.
 * Several tests bind an object through Owned() whose destructor writes to a local of the test, so
 * the moment of release shows up as a changed counter or flag. Such a local has to outlive the
 * state that points to it. The death test at the end covers running and querying callbacks that
 * hold no state.
 */
#include "base/callback.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/bind.h"

namespace base {
namespace {

// Counts its own destruction, so that a test can see when a bound state and
// what it owns are freed.
class DestructionCounter {
 public:
  explicit DestructionCounter(int* count) : count_(count) {}
  ~DestructionCounter() { ++*count_; }

 private:
  int* count_;
};

// Receives the raw pointer that Owned() hands over on a run; the bound state keeps the ownership,
// so running leaves the count alone.
void Nothing(DestructionCounter*) {}

// Each call builds a fresh state. Copies of the result share it, so *destroyed rises by one when
// the last of them lets go, not once per copy.
RepeatingClosure MakeCounted(int* destroyed) {
  return BindRepeating(&Nothing, Owned(new DestructionCounter(destroyed)));
}

TEST(CallbackTest, MovingLeavesTheSourceEmptyAndKeepsOneState) {
  int destroyed = 0;
  int runs = 0;
  OnceClosure source =
      BindOnce([](int* r, DestructionCounter*) { ++*r; }, &runs,
               Owned(new DestructionCounter(&destroyed)));
  OnceClosure target = std::move(source);
  EXPECT_TRUE(source.is_null());
  EXPECT_FALSE(target.is_null());

  // Destroying the empty source must not drop the moved state's reference.
  source = OnceClosure();
  EXPECT_EQ(0, destroyed);

  std::move(target).Run();
  EXPECT_EQ(1, runs);
  EXPECT_EQ(1, destroyed);
}

TEST(CallbackTest, CopiesShareOneStateDestroyedOnceByTheLastDrop) {
  int destroyed = 0;
  {
    RepeatingClosure first = MakeCounted(&destroyed);
    RepeatingClosure second = first;
    EXPECT_TRUE(first == second);
    // Drops one of two references: the count stays 0 and `second` can still run. The closing brace
    // drops the other.
    first.Reset();
    EXPECT_EQ(0, destroyed);
    second.Run();
  }
  EXPECT_EQ(1, destroyed);
}

TEST(CallbackTest, RunningAOnceCallbackFreesItsStateAfterTheCall) {
  int destroyed = 0;
  // Starts at -1 so that the 0 expected below must have been written by the callback itself.
  int destroyed_during_run = -1;
  OnceClosure cb = BindOnce([](int* destroyed, int* seen,
                               DestructionCounter*) { *seen = *destroyed; },
                            &destroyed, &destroyed_during_run,
                            Owned(new DestructionCounter(&destroyed)));
  std::move(cb).Run();
  // The bound state, with what it owns, lived through the call and went
  // right after it.
  EXPECT_EQ(0, destroyed_during_run);
  EXPECT_EQ(1, destroyed);
  EXPECT_TRUE(cb.is_null());
}

TEST(CallbackTest, EqualityIsIdentityOfTheBoundState) {
  EXPECT_TRUE(RepeatingClosure() == RepeatingClosure());
  RepeatingClosure a = BindRepeating([] {});
  RepeatingClosure b = BindRepeating([] {});
  // Both lambdas do nothing, but each bind made its own state, so they compare unequal.
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == RepeatingClosure());
  RepeatingClosure copy = a;
  EXPECT_TRUE(a == copy);
}

TEST(CallbackTest, PlainCallbacksAreNeverCancelled) {
  OnceClosure once = BindOnce([] {});
  RepeatingCallback<int(int)> repeating =
      BindRepeating([](int x) { return x; });
  EXPECT_FALSE(once.IsCancelled());
  EXPECT_TRUE(once.MaybeValid());
  EXPECT_FALSE(repeating.IsCancelled());
  EXPECT_TRUE(repeating.MaybeValid());
}

TEST(CallbackTest, SelfAssignmentKeepsTheStateAlive) {
  int destroyed = 0;
  RepeatingClosure cb = MakeCounted(&destroyed);
  RepeatingClosure& alias = cb;
  // Releasing the old state before taking the new reference would free the very state being
  // assigned.
  cb = alias;
  EXPECT_EQ(0, destroyed);
  cb.Run();
  // A self-move must not empty the callback either, or the Run() below would be fatal.
  cb = std::move(alias);
  EXPECT_EQ(0, destroyed);
  cb.Run();
}

// Releasing a state can run arbitrary destructors; by then the callback
// must already read as updated, or a destructor that looks at it finds a
// state being destroyed.
class NotesHolderOnDestruction {
 public:
  NotesHolderOnDestruction(const RepeatingClosure* holder, bool* holder_null)
      : holder_(holder), holder_null_(holder_null) {}
  ~NotesHolderOnDestruction() { *holder_null_ = holder_->is_null(); }

 private:
  const RepeatingClosure* holder_;
  bool* holder_null_;
};

TEST(CallbackTest, ResetAndAssignmentUpdateTheHolderBeforeReleasing) {
  RepeatingClosure holder;
  bool holder_null = false;
  holder =
      BindRepeating([](NotesHolderOnDestruction*) {},
                    Owned(new NotesHolderOnDestruction(&holder, &holder_null)));
  holder.Reset();
  EXPECT_TRUE(holder_null);

  holder =
      BindRepeating([](NotesHolderOnDestruction*) {},
                    Owned(new NotesHolderOnDestruction(&holder, &holder_null)));
  // The flag is still true from the reset above, so the false expected next proves that the
  // destructor ran and found the holder already on its new callback. That plain callback also
  // leaves nothing to write to the flag when the test ends.
  holder = BindRepeating([] {});
  EXPECT_FALSE(holder_null);
}

TEST(CallbackTest, RepeatingCallbackConvertsToOnceSharingTheState) {
  int runs = 0;
  RepeatingClosure repeating = BindRepeating([](int* r) { ++*r; }, &runs);
  OnceClosure once = repeating;
  std::move(once).Run();
  repeating.Run();
  EXPECT_EQ(2, runs);
}

TEST(CallbackTest, RunningARepeatingRvalueEmptiesIt) {
  int destroyed = 0;
  RepeatingClosure cb = MakeCounted(&destroyed);
  // The callback is still in scope at the checks below, so the count of 1 comes from the run, not
  // from its destructor.
  std::move(cb).Run();
  EXPECT_TRUE(cb.is_null());
  EXPECT_EQ(1, destroyed);
}

TEST(CallbackTest, RunOnceAndResetRunsAHeldCallbackOnce) {
  int sum = 0;
  OnceCallback<void(int)> holder =
      BindOnce([](int* sum, int x) { *sum += x; }, &sum);
  RunOnceAndReset(&holder, 5);
  EXPECT_EQ(5, sum);
  EXPECT_TRUE(holder.is_null());
  // An empty holder is a no-op, not an error.
  RunOnceAndReset(&holder, 5);
  EXPECT_EQ(5, sum);

  OnceClosure empty;
  RunOnceAndReset(&empty);
  EXPECT_TRUE(empty.is_null());
}

// Each statement dies in a child process, so `repeating` can be reused here. Run() and the two
// queries fail on different conditions, hence the two texts.
TEST(CallbackDeathTest, RunningOrQueryingAnEmptyCallbackIsFatal) {
  EXPECT_DEATH(OnceClosure().Run(), "Check failed: !is_null\\(\\)");
  RepeatingCallback<int(int)> repeating;
  EXPECT_DEATH(repeating.Run(1), "Check failed: !is_null\\(\\)");
  EXPECT_DEATH(repeating.IsCancelled(), "Check failed: bind_state_");
  EXPECT_DEATH(repeating.MaybeValid(), "Check failed: bind_state_");
}

}  // namespace
}  // namespace base
