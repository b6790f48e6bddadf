/*
 * Checks that an object with a TrackedRefFactory is destroyed without delay when no reference is
 * left, and that otherwise its destruction blocks until the last copy goes.
 */
#include "base/task/thread_pool/tracked_ref.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/synchronization/atomic_flag.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/test_utils.h"

namespace base {
namespace internal {
namespace {

class Tracked {
 public:
  TrackedRef<Tracked> GetTrackedRef() {
    return tracked_ref_factory_.GetTrackedRef();
  }
  AtomicFlag destroyed_flag;

 private:
  TrackedRefFactory<Tracked> tracked_ref_factory_{this};
};

TEST(TrackedRefTest, FactoryWithoutReferencesIsDestroyedAtOnce) {
  auto tracked = std::make_unique<Tracked>();
  { TrackedRef<Tracked> ref = tracked->GetTrackedRef(); }
  tracked.reset();
}

TEST(TrackedRefTest, DestructionWaitsForTheLastReference) {
  auto tracked = std::make_unique<Tracked>();
  std::optional<TrackedRef<Tracked>> ref(tracked->GetTrackedRef());
  TrackedRef<Tracked> copy(*ref);
  // The copy was counted separately, so one outside reference remains.
  ref.reset();

  WaitableEvent destroying;
  AtomicFlag reference_released;
  test::ClosureThread destroyer(BindOnce([&] {
    destroying.Signal();
    tracked.reset();
    // Only possible once the copy below was released.
    EXPECT_TRUE(reference_released.IsSet());
  }));
  destroyer.Start();
  destroying.Wait();
  EXPECT_EQ(copy.get(), &*copy);
  // Set before the last reference goes, so the destroyer, which cannot get past its reset until
  // then, is bound to find it set. Moving the reference passes on its count without adding one.
  reference_released.Set();
  { TrackedRef<Tracked> moved(std::move(copy)); }
  destroyer.Join();
}

}  // namespace
}  // namespace internal
}  // namespace base
