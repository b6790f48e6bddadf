// The untyped core of callbacks: the bound state's header and the one-pointer
// holders that OnceCallback and RepeatingCallback are typed views over. Use
// base/callback.h and base/bind.h; nothing here is meant to be named outside
// them.
#ifndef BASE_CALLBACK_INTERNAL_H_
#define BASE_CALLBACK_INTERNAL_H_

#include <utility>

#include "base/check.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"

namespace base {
namespace internal {

class BindStateBase;

struct BindStateBaseRefCountTraits {
  static void Destruct(const BindStateBase* bind_state);
};

// The header of every bound state. A concrete state (BindState, in
// bind_internal.h) follows it with the functor and the bound arguments, and
// fills in the three functions below for its own types. The count starts at
// 1: the callback that creates the state adopts that reference, and a state
// whose count reached 0 is never revived.
class BindStateBase
    : public RefCountedThreadSafe<BindStateBase, BindStateBaseRefCountTraits> {
 public:
  REQUIRE_ADOPTION_FOR_REFCOUNTED_TYPE();

  enum CancellationQueryMode {
    IS_CANCELLED = 0,
    MAYBE_VALID = 1,
  };

  // Every callback type has its own invoke signature; the state keeps it
  // type-erased and the typed callback casts it back.
  using InvokeFuncStorage = void (*)();
  using DestructorFunc = void (*)(const BindStateBase*);
  using QueryFunc = bool (*)(const BindStateBase*, CancellationQueryMode);

  BindStateBase(const BindStateBase&) = delete;
  BindStateBase& operator=(const BindStateBase&) = delete;

 protected:
  // Never cancelled.
  BindStateBase(InvokeFuncStorage polymorphic_invoke,
                DestructorFunc destructor);
  BindStateBase(InvokeFuncStorage polymorphic_invoke,
                DestructorFunc destructor,
                QueryFunc query_cancellation_traits);
  ~BindStateBase() = default;

 private:
  friend struct BindStateBaseRefCountTraits;
  friend class RefCountedThreadSafe<BindStateBase, BindStateBaseRefCountTraits>;
  friend class CallbackBase;

  bool IsCancelled() const {
    return query_cancellation_traits_(this, IS_CANCELLED);
  }
  bool MaybeValid() const {
    return query_cancellation_traits_(this, MAYBE_VALID);
  }

  InvokeFuncStorage polymorphic_invoke_;
  DestructorFunc destructor_;
  QueryFunc query_cancellation_traits_;
};

// The query of states that cannot be cancelled: never cancelled, always maybe
// valid.
bool QueryCancellationTraitsForNonCancellables(
    const BindStateBase* base,
    BindStateBase::CancellationQueryMode mode);

// Holds one reference to a bound state, or nothing. Move-only; moving costs
// no atomic operation.
class CallbackBase {
 public:
  CallbackBase(CallbackBase&& c) noexcept = default;
  // Takes the other's state first and releases the old one afterwards, so
  // that a destructor run by the release sees this callback already updated.
  CallbackBase& operator=(CallbackBase&& c) noexcept = default;

  bool is_null() const { return !bind_state_; }
  explicit operator bool() const { return !is_null(); }

  // Whether a weak receiver bound into the callback is gone: running it would
  // do nothing. Asked on the sequence that runs the callback, which must not
  // be empty. Inline because the sequence manager asks it of every task it
  // selects, and most states have no cancellation query to call.
  bool IsCancelled() const {
    CHECK(bind_state_);
    if (bind_state_->query_cancellation_traits_ ==
        &QueryCancellationTraitsForNonCancellables) {
      return false;
    }
    return bind_state_->IsCancelled();
  }
  // May be asked from any thread; true may be stale, false is final. The
  // callback must not be empty.
  bool MaybeValid() const;

  // Becomes empty, then releases the state it held.
  void Reset();

 protected:
  using InvokeFuncStorage = BindStateBase::InvokeFuncStorage;

  constexpr CallbackBase() = default;
  // Adopts the creation reference of a new state.
  explicit CallbackBase(BindStateBase* bind_state);
  // Shares the state, taking a reference.
  explicit CallbackBase(const scoped_refptr<BindStateBase>& bind_state)
      : bind_state_(bind_state) {}
  ~CallbackBase();

  // The same state, or both empty.
  bool EqualsInternal(const CallbackBase& other) const {
    return bind_state_ == other.bind_state_;
  }

  InvokeFuncStorage polymorphic_invoke() const {
    return bind_state_->polymorphic_invoke_;
  }

  scoped_refptr<BindStateBase> bind_state_;
};

// A CallbackBase that is also copied, by taking one more reference on the
// shared state.
class CallbackBaseCopyable : public CallbackBase {
 public:
  CallbackBaseCopyable(const CallbackBaseCopyable& c)
      : CallbackBase(c.bind_state_) {}
  CallbackBaseCopyable(CallbackBaseCopyable&& c) noexcept = default;
  // The new reference is taken before the old one is dropped, so
  // self-assignment keeps the state alive.
  CallbackBaseCopyable& operator=(const CallbackBaseCopyable& c) {
    bind_state_ = c.bind_state_;
    return *this;
  }
  CallbackBaseCopyable& operator=(CallbackBaseCopyable&& c) noexcept = default;

 protected:
  constexpr CallbackBaseCopyable() = default;
  explicit CallbackBaseCopyable(BindStateBase* bind_state)
      : CallbackBase(bind_state) {}
  ~CallbackBaseCopyable() = default;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_CALLBACK_INTERNAL_H_
