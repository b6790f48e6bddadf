/*
 * Exercises BindOnce and BindRepeating by binding small helpers, running the resulting callbacks
 * and checking what reached the target. Helpers report through memory the test owns: Tracked adds
 * to a Counts, while CountedReceiver and NotesDestruction set a flag when destroyed. That memory
 * must outlive the objects pointing at it, so tests declare it first. Receiver hands out weak
 * pointers that a test can invalidate while the object still exists.
 */
#include "base/bind.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"

namespace base {
namespace {

int Subtract(int a, int b) {
  return a - b;
}

std::unique_ptr<int> Wrap(int value) {
  return std::make_unique<int>(value);
}

// Taking the pointer by value makes the caller give up ownership, so the int is freed once the
// call is over.
int Unbox(std::unique_ptr<int> p) {
  return *p;
}

// Counts how often a value is copied and moved on its way into a call.
struct Counts {
  int copies = 0;
  int moves = 0;
};

class Tracked {
 public:
  explicit Tracked(Counts* counts) : counts_(counts) {}
  Tracked(const Tracked& other) : counts_(other.counts_) { ++counts_->copies; }
  Tracked(Tracked&& other) noexcept : counts_(other.counts_) {
    ++counts_->moves;
  }
  // With assignment deleted, a Tracked can change hands only by construction, which the counters
  // see.
  Tracked& operator=(const Tracked&) = delete;
  Tracked& operator=(Tracked&&) = delete;

 private:
  // Kept by a moved-from object too, so copies of one value all report to the same tally.
  Counts* counts_;
};

// Filling the parameter from a bound value adds a copy or a move; the const reference below adds
// neither.
void ByValue(Tracked) {}
void ByConstRef(const Tracked&) {}

class Receiver {
 public:
  int Add(int x) { return total_ += x; }
  int Peek() const { return total_; }
  void Record(int x) { total_ = x; }
  WeakPtr<Receiver> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }
  void InvalidateWeakPtrs() { weak_factory_.InvalidateWeakPtrs(); }

 private:
  int total_ = 0;
  // Declared last and so destroyed first: weak pointers become invalid before the other members
  // go.
  WeakPtrFactory<Receiver> weak_factory_{this};
};

class CountedReceiver : public RefCounted<CountedReceiver> {
 public:
  explicit CountedReceiver(bool* destroyed) : destroyed_(destroyed) {}
  int Value() const { return 42; }

 private:
  friend class RefCounted<CountedReceiver>;
  // Private, so that only the reference count can delete the object.
  ~CountedReceiver() { *destroyed_ = true; }

  bool* destroyed_;
};

int ValueOf(CountedReceiver* receiver) {
  return receiver->Value();
}

TEST(BindTest, BindsLeadingArgumentsOfFunctionsAndLambdas) {
  // 10 binds to a and 3 arrives as b, giving 10 - 3 = 7; swapped arguments would give -7.
  EXPECT_EQ(7, BindOnce(&Subtract, 10).Run(3));
  EXPECT_EQ(7, BindOnce(&Subtract, 10, 3).Run());
  EXPECT_EQ(7, BindRepeating(&Subtract).Run(10, 3));

  EXPECT_EQ(12, BindOnce([](int a, int b) { return a * b; }, 3).Run(4));

  int factor = 5;
  RepeatingCallback<int(int)> scale =
      BindRepeating([factor](int x) { return x * factor; });
  EXPECT_EQ(10, scale.Run(2));
  EXPECT_EQ(15, scale.Run(3));

  // A lambda may own move-only state; a repeating one keeps it across runs.
  auto owned = std::make_unique<int>(9);
  RepeatingCallback<int()> read =
      BindRepeating([p = std::move(owned)] { return *p; });
  EXPECT_EQ(9, read.Run());
  EXPECT_EQ(9, read.Run());

  int calls = 0;
  RepeatingClosure counter = BindRepeating([&calls]() mutable { ++calls; });
  counter.Run();
  counter.Run();
  EXPECT_EQ(2, calls);
}

TEST(BindTest, MoveOnlyValuesTravelThroughBoundAndRunTimeArguments) {
  EXPECT_EQ(4, BindOnce(&Unbox, Wrap(4)).Run());
  EXPECT_EQ(5, BindRepeating(&Unbox).Run(Wrap(5)));
  EXPECT_EQ(6, *BindOnce(&Wrap).Run(6));
}

TEST(BindTest, BindingCopiesLvaluesAndMovesRvalues) {
  Counts counts;
  Tracked value(&counts);
  OnceClosure from_lvalue = BindOnce(&ByConstRef, value);
  EXPECT_EQ(1, counts.copies);
  EXPECT_EQ(0, counts.moves);

  // value still points at counts, so zeroing it in place restarts the tally for the rvalue case.
  counts = Counts();
  OnceClosure from_rvalue = BindOnce(&ByConstRef, std::move(value));
  EXPECT_EQ(0, counts.copies);
  EXPECT_EQ(1, counts.moves);
}

TEST(BindTest, OnceRunsMoveBoundArgumentsAndRepeatingRunsCopy) {
  struct {
    const char* name;
    OnceClosure (*bind)(Counts* counts);
    int copies;
    int moves;
  } kCases[] = {
      {"once, by value",
       [](Counts* c) { return BindOnce(&ByValue, Tracked(c)); }, 0, 1},
      {"once, by const reference",
       [](Counts* c) { return BindOnce(&ByConstRef, Tracked(c)); }, 0, 0},
      // A repeating state keeps its value, so a by-value run gets a copy.
      {"repeating, by value",
       [](Counts* c) -> OnceClosure {
         // The return type converts the repeating callback to a OnceClosure that shares its state,
         // so consuming it still goes through the repeating invocation, which copies.
         return BindRepeating(&ByValue, Tracked(c));
       },
       1, 0},
      {"repeating, by const reference",
       [](Counts* c) -> OnceClosure {
         return BindRepeating(&ByConstRef, Tracked(c));
       },
       0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Counts counts;
    OnceClosure cb = c.bind(&counts);
    // Discards the moves made while storing the temporary, leaving only the cost of the run.
    counts = Counts();
    std::move(cb).Run();
    EXPECT_EQ(c.copies, counts.copies);
    EXPECT_EQ(c.moves, counts.moves);
  }
}

TEST(BindTest, RepeatingCallbackKeepsItsBoundValueAcrossRuns) {
  RepeatingCallback<std::string()> cb = BindRepeating(
      [](const std::string& s) { return s + "!"; }, std::string("hi"));
  EXPECT_EQ("hi!", cb.Run());
  EXPECT_EQ("hi!", cb.Run());
}

TEST(BindTest, PassedHandsAMoveOnlyValueToTheFirstRun) {
  RepeatingCallback<int()> cb = BindRepeating(&Unbox, Passed(Wrap(3)));
  EXPECT_EQ(3, cb.Run());
  // The first run took the pointer out of the state, so a second has nothing to pass and dies.
  EXPECT_DEATH(cb.Run(), "second time");

  std::unique_ptr<int> p = Wrap(8);
  EXPECT_EQ(8, BindRepeating(&Unbox, Passed(&p)).Run());
  EXPECT_EQ(nullptr, p);
}

TEST(BindTest, MethodsRunOnUnretainedAndConstReceivers) {
  Receiver receiver;
  // Unretained holds no reference, so receiver must outlive the callback.
  RepeatingCallback<int(int)> add =
      BindRepeating(&Receiver::Add, Unretained(&receiver));
  add.Run(2);
  EXPECT_EQ(5, add.Run(3));
  EXPECT_EQ(5, BindOnce(&Receiver::Peek, Unretained(&receiver)).Run());
  const Receiver* const_receiver = &receiver;
  EXPECT_EQ(5, BindOnce(&Receiver::Peek, Unretained(const_receiver)).Run());
}

TEST(BindTest, ReferenceCountedReceiversAndArgumentsAreKeptAlive) {
  struct {
    const char* name;
    OnceCallback<int()> (*bind)(CountedReceiver* raw);
  } kCases[] = {
      {"raw receiver",
       [](CountedReceiver* raw) {
         return BindOnce(&CountedReceiver::Value, raw);
       }},
      {"scoped_refptr receiver",
       [](CountedReceiver* raw) {
         return BindOnce(&CountedReceiver::Value, WrapRefCounted(raw));
       }},
      {"RetainedRef argument",
       [](CountedReceiver* raw) {
         // ValueOf gets a raw pointer while the bound state keeps the reference.
         return BindOnce(&ValueOf, RetainedRef(raw));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool destroyed = false;
    scoped_refptr<CountedReceiver> object =
        MakeRefCounted<CountedReceiver>(&destroyed);
    OnceCallback<int()> cb = c.bind(object.get());
    // Drops the test's own reference, leaving the callback's as the only one.
    object = nullptr;
    EXPECT_FALSE(destroyed);
    // Running consumes the callback, and its state is released after the call has returned, taking
    // the last reference along.
    EXPECT_EQ(42, std::move(cb).Run());
    EXPECT_TRUE(destroyed);
  }
}

struct NotesDestruction {
  explicit NotesDestruction(bool* destroyed) : destroyed(destroyed) {}
  ~NotesDestruction() { *destroyed = true; }
  bool* destroyed;
};

TEST(BindTest, OwnedObjectsGoWithTheBoundState) {
  bool destroyed = false;
  RepeatingCallback<bool()> cb =
      BindRepeating([](NotesDestruction* owned) { return *owned->destroyed; },
                    Owned(new NotesDestruction(&destroyed)));
  // Running does not give the object up; dropping the state deletes it.
  EXPECT_FALSE(cb.Run());
  EXPECT_FALSE(cb.Run());
  EXPECT_FALSE(destroyed);
  cb.Reset();
  EXPECT_TRUE(destroyed);

  int value = 0;
  // Owned passes a raw pointer into the lambda; the int is freed with the state, after 11 has been
  // copied to value.
  OnceClosure owned_unique =
      BindOnce([](int* out, int* in) { *out = *in; }, &value, Owned(Wrap(11)));
  std::move(owned_unique).Run();
  EXPECT_EQ(11, value);
}

TEST(BindTest, WeakReceiverCallbacksAreCancelledNoOpsOnceInvalidated) {
  Receiver receiver;
  RepeatingCallback<void(int)> record =
      BindRepeating(&Receiver::Record, receiver.GetWeakPtr());
  EXPECT_FALSE(record.IsCancelled());
  EXPECT_TRUE(record.MaybeValid());
  record.Run(4);
  EXPECT_EQ(4, receiver.Peek());

  // The receiver itself stays alive, so Peek can show that the later run with 9 changed nothing.
  receiver.InvalidateWeakPtrs();
  EXPECT_TRUE(record.IsCancelled());
  EXPECT_FALSE(record.MaybeValid());
  record.Run(9);
  EXPECT_EQ(4, receiver.Peek());

  // A null weak pointer is cancelled from the start.
  OnceCallback<void(int)> null_receiver =
      BindOnce(&Receiver::Record, WeakPtr<Receiver>());
  EXPECT_TRUE(null_receiver.IsCancelled());
  std::move(null_receiver).Run(1);
}

TEST(BindTest, WeakReceiverCallbacksOutliveTheObject) {
  // Declared outside the block so that it outlives the receiver, whose destruction invalidates the
  // weak pointer.
  OnceCallback<void(int)> cb;
  {
    Receiver receiver;
    cb = BindOnce(&Receiver::Record, receiver.GetWeakPtr());
  }
  EXPECT_TRUE(cb.IsCancelled());
  std::move(cb).Run(1);
}

TEST(BindTest, BoundCallbacksCurryAndForwardCancellation) {
  OnceCallback<int(int, int)> inner = BindOnce(&Subtract);
  // The first layer fixes a = 9 and the second b = 2, so the run returns 9 - 2 = 7.
  OnceCallback<int()> curried = BindOnce(BindOnce(std::move(inner), 9), 2);
  EXPECT_EQ(7, std::move(curried).Run());

  RepeatingCallback<int(int)> repeating = BindRepeating(&Subtract, 1);
  RepeatingCallback<int()> bound = BindRepeating(repeating, 1);
  EXPECT_EQ(0, bound.Run());
  EXPECT_EQ(0, bound.Run());

  Receiver receiver;
  // The weak pointer sits in the inner callback; the outer one must ask it to learn that it is
  // cancelled.
  RepeatingClosure outer =
      BindRepeating(BindRepeating(&Receiver::Record, receiver.GetWeakPtr()), 3);
  EXPECT_FALSE(outer.IsCancelled());
  receiver.InvalidateWeakPtrs();
  EXPECT_TRUE(outer.IsCancelled());
  EXPECT_FALSE(outer.MaybeValid());
}

// The null is caught while binding, before there is a callback to run.
TEST(BindDeathTest, BindingANullFunctionOrCallbackIsFatal) {
  int (*null_function)(int, int) = nullptr;
  EXPECT_DEATH(BindOnce(null_function, 1), "binding a null");
  EXPECT_DEATH(BindRepeating(RepeatingClosure()), "binding a null");
}

}  // namespace
}  // namespace base
