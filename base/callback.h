// OnceCallback and RepeatingCallback: typed, bound calls that carry work
// between the parts of the system (posted tasks, replies, timers, observers).
//
// A callback is one pointer to a reference-counted bound state made by
// BindOnce or BindRepeating (base/bind.h). A OnceCallback is move-only and
// is consumed by running it; a RepeatingCallback runs any number of times and
// is copied by taking another reference on the shared state. An empty
// callback holds no state; running one is a fatal error.
//
//   OnceCallback<int(int)> add_two = BindOnce(&Add, 2);
//   int five = std::move(add_two).Run(3);  // add_two is now empty
//
//   RepeatingClosure tick = BindRepeating(&Counter::Tick, Unretained(&c));
//   tick.Run();
//   tick.Run();
//
// One callback object is used by one thread at a time; copies of a repeating
// callback may be used and dropped on different threads.
#ifndef BASE_CALLBACK_H_
#define BASE_CALLBACK_H_

#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/callback_forward.h"  // IWYU pragma: export
#include "base/callback_internal.h"
#include "base/check.h"

namespace base {
namespace internal {

// How a run-time argument travels to the invoke function: scalars by value,
// everything else by reference, so that nothing is copied on the way.
template <typename T>
using PassingType = std::conditional_t<std::is_scalar_v<T>, T, T&&>;

}  // namespace internal

template <typename R, typename... Args>
class OnceCallback<R(Args...)> : public internal::CallbackBase {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*,
                                  internal::PassingType<Args>...);

  constexpr OnceCallback() = default;
  constexpr OnceCallback(std::nullptr_t) {}

  // Adopts a new state made by BindOnce.
  explicit OnceCallback(internal::BindStateBase* bind_state)
      : internal::CallbackBase(bind_state) {}

  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;

  // A repeating callback can stand wherever a once callback is wanted; the
  // once callback then shares its state.
  OnceCallback(RepeatingCallback<RunType> other)
      : internal::CallbackBase(std::move(other)) {}
  OnceCallback& operator=(RepeatingCallback<RunType> other) {
    static_cast<internal::CallbackBase&>(*this) = std::move(other);
    return *this;
  }

  R Run(Args... args) const& {
    static_assert(!sizeof(*this),
                  "OnceCallback::Run() consumes the callback: call it as "
                  "std::move(callback).Run().");
    return std::move(const_cast<OnceCallback&>(*this))
        .Run(std::forward<Args>(args)...);
  }

  // Empties the callback, runs the state and releases it after the call
  // returns.
  R Run(Args... args) && {
    CHECK(!is_null()) << "running an empty OnceCallback";
    OnceCallback cb = std::move(*this);
    PolymorphicInvoke f =
        reinterpret_cast<PolymorphicInvoke>(cb.polymorphic_invoke());
    return f(cb.bind_state_.get(), std::forward<Args>(args)...);
  }
};

template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> : public internal::CallbackBaseCopyable {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*,
                                  internal::PassingType<Args>...);

  constexpr RepeatingCallback() = default;
  constexpr RepeatingCallback(std::nullptr_t) {}

  // Adopts a new state made by BindRepeating.
  explicit RepeatingCallback(internal::BindStateBase* bind_state)
      : internal::CallbackBaseCopyable(bind_state) {}

  RepeatingCallback(const RepeatingCallback&) = default;
  RepeatingCallback& operator=(const RepeatingCallback&) = default;
  RepeatingCallback(RepeatingCallback&&) noexcept = default;
  RepeatingCallback& operator=(RepeatingCallback&&) noexcept = default;

  // The same state, or both empty; two separate bindings of one function are
  // not equal.
  bool operator==(const RepeatingCallback& other) const {
    return EqualsInternal(other);
  }

  // Keeps the state: the call takes no reference of its own, so the callback
  // object must outlive the call.
  R Run(Args... args) const& {
    CHECK(!is_null()) << "running an empty RepeatingCallback";
    PolymorphicInvoke f =
        reinterpret_cast<PolymorphicInvoke>(this->polymorphic_invoke());
    return f(this->bind_state_.get(), std::forward<Args>(args)...);
  }

  // Runs once more and empties this callback; the state is released after
  // the call returns, when no copy holds it.
  R Run(Args... args) && {
    CHECK(!is_null()) << "running an empty RepeatingCallback";
    RepeatingCallback cb = std::move(*this);
    PolymorphicInvoke f =
        reinterpret_cast<PolymorphicInvoke>(cb.polymorphic_invoke());
    return f(cb.bind_state_.get(), std::forward<Args>(args)...);
  }
};

// Runs the callback a holder keeps, if it keeps one, and leaves the holder
// empty in every case. For holders that may already have run or been reset.
template <typename R, typename... Args, typename... RunArgs>
void RunOnceAndReset(OnceCallback<R(Args...)>* holder, RunArgs&&... args) {
  if (holder->is_null())
    return;
  std::move(*holder).Run(std::forward<RunArgs>(args)...);
}

}  // namespace base

#endif  // BASE_CALLBACK_H_
