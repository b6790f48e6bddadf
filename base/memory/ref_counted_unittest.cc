/*
 * Exercises both kinds of reference count together with `scoped_refptr`. The helper classes report
 * their destruction through an optional counter, so a test can tell exactly which step dropped the
 * last reference. The death tests force counts to their limits through `RefCountTestPeer`, then
 * put back a usable count so that the object can still be freed normally.
 */
#include "base/memory/ref_counted.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <utility>

#include "base/memory/scoped_refptr.h"

namespace base {
namespace subtle {

// Sets counts that would take billions of references to reach.
class RefCountTestPeer {
 public:
  static void SetCount(const RefCountedBase* object, uint32_t count) {
    object->ref_count_ = count;
  }
  static void SetCount(const RefCountedThreadSafeBase* object, int32_t count) {
    // Constructs a new counter over the old one; `ref_count_` is mutable, so this works through a
    // const pointer.
    new (&object->ref_count_) AtomicRefCount(count);
  }
};

}  // namespace subtle

namespace {

using subtle::RefCountTestPeer;

class Single : public RefCounted<Single> {
 public:
  explicit Single(int* destroyed = nullptr) : destroyed_(destroyed) {}

 private:
  friend class RefCounted<Single>;
  ~Single() {
    if (destroyed_)
      ++*destroyed_;
  }
  int* destroyed_;
};

class Shared : public RefCountedThreadSafe<Shared> {
 public:
  explicit Shared(int* destroyed = nullptr) : destroyed_(destroyed) {}

 protected:
  friend class RefCountedThreadSafe<Shared>;
  // Virtual because `Release` deletes through `Shared`, even when the object is a `DerivedShared`.
  virtual ~Shared() {
    if (destroyed_)
      ++*destroyed_;
  }

 private:
  int* destroyed_;
};

class DerivedShared : public Shared {
 public:
  using Shared::Shared;

 private:
  ~DerivedShared() override = default;
};

class Adopted : public RefCountedThreadSafe<Adopted> {
 public:
  // Hides the preference inherited from the base, so the count starts at 1 and `AddRef` uses the
  // overload that refuses to leave 0.
  REQUIRE_ADOPTION_FOR_REFCOUNTED_TYPE();

 private:
  friend class RefCountedThreadSafe<Adopted>;
  ~Adopted() = default;
};

template <typename T>
class RefCountedTest : public testing::Test {};
using CountedTypes = testing::Types<Single, Shared>;
TYPED_TEST_SUITE(RefCountedTest, CountedTypes);

TYPED_TEST(RefCountedTest, ScopedRefptrCopiesTakeAndDropsReleaseReferences) {
  int destroyed = 0;
  scoped_refptr<TypeParam> first = MakeRefCounted<TypeParam>(&destroyed);
  EXPECT_TRUE(first->HasOneRef());
  {
    // The copy takes the count from 1 to 2, the move below leaves it at 2, and the end of the
    // scope brings it back to 1.
    scoped_refptr<TypeParam> copy = first;
    EXPECT_FALSE(first->HasOneRef());
    scoped_refptr<TypeParam> moved = std::move(copy);
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(first, moved);
  }
  EXPECT_TRUE(first->HasOneRef());

  // Assigning a pointer to itself takes the new reference before dropping
  // the old one.
  scoped_refptr<TypeParam>& alias = first;
  // The count goes 1, 2, 1; dropping first would reach 0 and delete the object.
  first = alias;
  EXPECT_EQ(0, destroyed);

  TypeParam* raw = first.get();
  // The raw pointer must be wrapped while `first` still holds the object; the count is 2 until the
  // reset.
  scoped_refptr<TypeParam> wrapped = WrapRefCounted(raw);
  first.reset();
  EXPECT_EQ(0, destroyed);
  wrapped = nullptr;
  EXPECT_EQ(1, destroyed);
}

TEST(RefCountedTest, DerivedPointersConvertAndDeleteThroughTheBase) {
  int destroyed = 0;
  scoped_refptr<Shared> base = MakeRefCounted<DerivedShared>(&destroyed);
  scoped_refptr<DerivedShared> derived = MakeRefCounted<DerivedShared>();
  // The old object is dropped by the assignment and raises `destroyed`. The one moved in has no
  // counter and keeps its count of 1.
  base = std::move(derived);
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(nullptr, derived);
  EXPECT_TRUE(base->HasOneRef());
}

TEST(RefCountedTest, AdoptedObjectsStartWithTheirCreatorsReference) {
  scoped_refptr<Adopted> adopted = MakeRefCounted<Adopted>();
  // Adopting takes no reference of its own, or the count would be 2 here.
  EXPECT_TRUE(adopted->HasOneRef());
  scoped_refptr<Adopted> copy = adopted;
  EXPECT_FALSE(adopted->HasOneRef());
}

TEST(RefCountedTest, ReleaseTakesTheReferenceWithoutDropping) {
  int destroyed = 0;
  scoped_refptr<Shared> object = MakeRefCounted<Shared>(&destroyed);
  Shared* raw = object.release();
  EXPECT_EQ(nullptr, object);
  EXPECT_TRUE(raw->HasOneRef());
  // `release` left the count at 1, so this call has to balance it or the object would leak.
  raw->Release();
  EXPECT_EQ(1, destroyed);
}

TEST(RefCountedDeathTest, PlainCountThatWouldWrapIsFatal) {
  scoped_refptr<Single> object = MakeRefCounted<Single>();
  RefCountTestPeer::SetCount(object.get(),
                             std::numeric_limits<uint32_t>::max());
  EXPECT_DEATH(object->AddRef(), "Check failed: \\+\\+ref_count_ != 0");
  // EXPECT_DEATH runs its statement in a child process, so the count here is still at the maximum.
  // With 1 restored, the destructor of `object` can delete it.
  RefCountTestPeer::SetCount(object.get(), 1);
}

TEST(RefCountedDeathTest, PlainReleaseOfAZeroCountIsFatal) {
  Single* object = new Single();
  EXPECT_DEATH(object->Release(),
               "Check failed: --ref_count_ != "
               "std::numeric_limits<decltype\\(ref_count_\\)>::max\\(\\)");
  // The object still has a count of 0 in this process, so a reference is taken first: 0 to 1, then
  // back to 0, which deletes it.
  object->AddRef();
  object->Release();
}

TEST(RefCountedDeathTest, ThreadSafeCountMisuseIsFatal) {
  scoped_refptr<Shared> shared = MakeRefCounted<Shared>();
  // `Increment` returns the previous value, here INT32_MAX, which is the value the check rejects.
  RefCountTestPeer::SetCount(shared.get(), std::numeric_limits<int32_t>::max());
  EXPECT_DEATH(shared->AddRef(), "Check failed: ref_count_.Increment\\(\\) !=");
  RefCountTestPeer::SetCount(shared.get(), 0);
  EXPECT_DEATH(shared->Release(), "underflow");
  RefCountTestPeer::SetCount(shared.get(), 1);

  // An adopted object whose count reached 0 is being destroyed and must not
  // be revived.
  scoped_refptr<Adopted> adopted = MakeRefCounted<Adopted>();
  // The same 0 would be accepted for `Shared`, whose first reference starts from it; here the
  // previous value must be above 0.
  RefCountTestPeer::SetCount(adopted.get(), 0);
  EXPECT_DEATH(adopted->AddRef(),
               "Check failed: ref_count_.Increment\\(\\) > 0");
  RefCountTestPeer::SetCount(adopted.get(), 1);
}

}  // namespace
}  // namespace base
