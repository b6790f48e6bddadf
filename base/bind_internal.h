// The machinery behind BindOnce and BindRepeating: functor traits, the
// wrappers of bound arguments, the concrete bound state and its invoke and
// cancellation functions. Use base/bind.h.
#ifndef BASE_BIND_INTERNAL_H_
#define BASE_BIND_INTERNAL_H_

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/callback.h"
#include "base/callback_internal.h"
#include "base/check.h"
#include "base/memory/scoped_refptr.h"

namespace base {

template <typename T>
class WeakPtr;

namespace internal {

// --- Wrappers of bound arguments -------------------------------------------

template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* o) : ptr_(o) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

template <typename T>
class RetainedRefWrapper {
 public:
  explicit RetainedRefWrapper(T* o) : ptr_(o) {}
  explicit RetainedRefWrapper(scoped_refptr<T> o) : ptr_(std::move(o)) {}
  T* get() const { return ptr_.get(); }

 private:
  scoped_refptr<T> ptr_;
};

template <typename T, typename Deleter>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(T* o) : ptr_(o) {}
  explicit OwnedWrapper(std::unique_ptr<T, Deleter>&& ptr)
      : ptr_(std::move(ptr)) {}
  T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T, Deleter> ptr_;
};

// Lets a repeating callback hand a move-only value to its function once; a
// second run is a fatal error.
template <typename T>
class PassedWrapper {
 public:
  explicit PassedWrapper(T&& scoper) : scoper_(std::move(scoper)) {}
  PassedWrapper(PassedWrapper&& other) noexcept
      : is_valid_(other.is_valid_), scoper_(std::move(other.scoper_)) {}

  T Take() const {
    CHECK(is_valid_) << "a Passed() argument was run a second time";
    is_valid_ = false;
    return std::move(scoper_);
  }

 private:
  // Mutable: a repeating state passes its bound arguments as const.
  mutable bool is_valid_ = true;
  mutable T scoper_;
};

// How a stored argument reaches the function: wrappers give their pointer or
// value, everything else is forwarded (moved out of a once state, passed as
// a const reference from a repeating one).
template <typename T>
struct BindUnwrapTraits {
  template <typename U>
  static U&& Unwrap(U&& o) {
    return std::forward<U>(o);
  }
};
template <typename T>
struct BindUnwrapTraits<UnretainedWrapper<T>> {
  static T* Unwrap(const UnretainedWrapper<T>& o) { return o.get(); }
};
template <typename T>
struct BindUnwrapTraits<RetainedRefWrapper<T>> {
  static T* Unwrap(const RetainedRefWrapper<T>& o) { return o.get(); }
};
template <typename T, typename Deleter>
struct BindUnwrapTraits<OwnedWrapper<T, Deleter>> {
  static T* Unwrap(const OwnedWrapper<T, Deleter>& o) { return o.get(); }
};
template <typename T>
struct BindUnwrapTraits<PassedWrapper<T>> {
  static T Unwrap(const PassedWrapper<T>& o) { return o.Take(); }
};

template <typename T>
decltype(auto) Unwrap(T&& o) {
  return BindUnwrapTraits<std::decay_t<T>>::Unwrap(std::forward<T>(o));
}

// --- Type helpers -----------------------------------------------------------

template <typename T>
concept IsRefCountedType = requires(T* p) {
  p->AddRef();
  p->Release();
};

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

template <typename... Ts>
struct TypeList {};

template <size_t n, typename List>
struct DropTypeListItemImpl;
template <size_t n, typename T, typename... Ts>
struct DropTypeListItemImpl<n, TypeList<T, Ts...>>
    : DropTypeListItemImpl<n - 1, TypeList<Ts...>> {};
template <typename T, typename... Ts>
struct DropTypeListItemImpl<0, TypeList<T, Ts...>> {
  using Type = TypeList<T, Ts...>;
};
template <>
struct DropTypeListItemImpl<0, TypeList<>> {
  using Type = TypeList<>;
};

template <typename R, typename List>
struct MakeFunctionTypeImpl;
template <typename R, typename... Args>
struct MakeFunctionTypeImpl<R, TypeList<Args...>> {
  using Type = R(Args...);
};

template <typename Signature>
struct ParamsOf;
template <typename R, typename... Args>
struct ParamsOf<R(Args...)> {
  using List = TypeList<Args...>;
  using Result = R;
  static constexpr size_t count = sizeof...(Args);
};

// The run type left after binding the first `n` parameters.
template <typename Signature, size_t n>
using MakeUnboundRunType = typename MakeFunctionTypeImpl<
    typename ParamsOf<Signature>::Result,
    typename DropTypeListItemImpl<n, typename ParamsOf<Signature>::List>::
        Type>::Type;

// --- Functor traits ---------------------------------------------------------

// Gives the run type of a functor and the way to call it. Defined for
// function pointers, method pointers, callbacks and callable objects (such
// as lambdas, with or without captures) that have one non-overloaded,
// non-template operator().
template <typename Functor, typename = void>
struct FunctorTraits {
  static constexpr bool is_valid = false;
};

template <typename Method>
struct ExtractCallableRunTypeImpl;
#define RX_CALLABLE_RUN_TYPE(qualifiers)                                \
  template <typename R, typename Class, typename... Args>               \
  struct ExtractCallableRunTypeImpl<R (Class::*)(Args...) qualifiers> { \
    using Type = R(Args...);                                            \
  };
RX_CALLABLE_RUN_TYPE()
RX_CALLABLE_RUN_TYPE(const)
RX_CALLABLE_RUN_TYPE(noexcept)
RX_CALLABLE_RUN_TYPE(const noexcept)
#undef RX_CALLABLE_RUN_TYPE

template <typename Functor>
concept IsCallableObject = std::is_class_v<Functor> && requires {
  &Functor::operator();
};

template <typename Functor>
struct FunctorTraits<Functor, std::enable_if_t<IsCallableObject<Functor>>> {
  static constexpr bool is_valid = true;
  static constexpr bool is_method = false;
  using RunType =
      typename ExtractCallableRunTypeImpl<decltype(&Functor::operator())>::Type;

  template <typename F, typename... RunArgs>
  static decltype(auto) Invoke(F&& functor, RunArgs&&... args) {
    return std::forward<F>(functor)(std::forward<RunArgs>(args)...);
  }
};

template <typename R, typename... Args>
struct FunctionTraitsBase {
  static constexpr bool is_valid = true;
  static constexpr bool is_method = false;
  using RunType = R(Args...);

  template <typename Function, typename... RunArgs>
  static R Invoke(Function function, RunArgs&&... args) {
    return function(std::forward<RunArgs>(args)...);
  }
};
template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...)> : FunctionTraitsBase<R, Args...> {};
template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...) noexcept> : FunctionTraitsBase<R, Args...> {
};

// A method's receiver is its first parameter: a pointer, or something that
// dereferences like one (scoped_refptr, WeakPtr after its test).
template <typename R, typename Receiver, typename... Args>
struct MethodTraitsBase {
  static constexpr bool is_valid = true;
  static constexpr bool is_method = true;
  using RunType = R(Receiver*, Args...);

  template <typename Method, typename ReceiverPtr, typename... RunArgs>
  static R Invoke(Method method,
                  ReceiverPtr&& receiver_ptr,
                  RunArgs&&... args) {
    return ((*receiver_ptr).*method)(std::forward<RunArgs>(args)...);
  }
};
template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...)>
    : MethodTraitsBase<R, Receiver, Args...> {};
template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...) const>
    : MethodTraitsBase<R, const Receiver, Args...> {};
template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...) noexcept>
    : MethodTraitsBase<R, Receiver, Args...> {};
template <typename R, typename Receiver, typename... Args>
struct FunctorTraits<R (Receiver::*)(Args...) const noexcept>
    : MethodTraitsBase<R, const Receiver, Args...> {};

template <typename R, typename... Args>
struct FunctorTraits<OnceCallback<R(Args...)>> {
  static constexpr bool is_valid = true;
  static constexpr bool is_method = false;
  using RunType = R(Args...);

  template <typename Callback, typename... RunArgs>
  static R Invoke(Callback&& callback, RunArgs&&... args) {
    return std::move(callback).Run(std::forward<RunArgs>(args)...);
  }
};
template <typename R, typename... Args>
struct FunctorTraits<RepeatingCallback<R(Args...)>> {
  static constexpr bool is_valid = true;
  static constexpr bool is_method = false;
  using RunType = R(Args...);

  template <typename Callback, typename... RunArgs>
  static R Invoke(Callback&& callback, RunArgs&&... args) {
    return std::forward<Callback>(callback).Run(std::forward<RunArgs>(args)...);
  }
};

template <typename Functor>
using MakeFunctorTraits = FunctorTraits<std::decay_t<Functor>>;

template <typename T>
struct IsCallback : std::false_type {};
template <typename Signature>
struct IsCallback<OnceCallback<Signature>> : std::true_type {};
template <typename Signature>
struct IsCallback<RepeatingCallback<Signature>> : std::true_type {};

// Binding a null function or an empty callback is a caller error caught at
// the binding site rather than when the callback runs.
template <typename Functor>
bool IsNullFunctor(const Functor& functor) {
  if constexpr (std::is_pointer_v<Functor> || std::is_member_pointer_v<Functor>)
    return functor == nullptr;
  else if constexpr (IsCallback<Functor>::value)
    return functor.is_null();
  else
    return false;
}

// --- The bound state --------------------------------------------------------

template <typename Functor, typename... BoundArgs>
struct BindState final : BindStateBase {
  using Traits = MakeFunctorTraits<Functor>;

  // A method bound to a WeakPtr does nothing once the receiver is gone, and
  // reports itself cancelled.
  static constexpr bool kIsWeakMethod = [] {
    if constexpr (Traits::is_method && sizeof...(BoundArgs) > 0)
      return IsWeakPtr<
          std::tuple_element_t<0, std::tuple<BoundArgs...>>>::value;
    else
      return false;
  }();
  // A bound callback forwards the cancellation queries to itself.
  static constexpr bool kIsCancellable =
      kIsWeakMethod || IsCallback<Functor>::value;

  template <typename ForwardFunctor, typename... ForwardBoundArgs>
  static BindState* Create(InvokeFuncStorage invoke_func,
                           ForwardFunctor&& functor,
                           ForwardBoundArgs&&... bound_args) {
    return new BindState(invoke_func, std::forward<ForwardFunctor>(functor),
                         std::forward<ForwardBoundArgs>(bound_args)...);
  }

  Functor functor_;
  std::tuple<BoundArgs...> bound_args_;

 private:
  template <typename ForwardFunctor, typename... ForwardBoundArgs>
  BindState(InvokeFuncStorage invoke_func,
            ForwardFunctor&& functor,
            ForwardBoundArgs&&... bound_args)
      : BindStateBase(invoke_func,
                      &Destroy,
                      kIsCancellable
                          ? &QueryCancellationTraits
                          : &QueryCancellationTraitsForNonCancellables),
        functor_(std::forward<ForwardFunctor>(functor)),
        bound_args_(std::forward<ForwardBoundArgs>(bound_args)...) {
    CHECK(!IsNullFunctor(functor_)) << "binding a null function or callback";
  }
  ~BindState() = default;

  static void Destroy(const BindStateBase* self) {
    delete static_cast<const BindState*>(self);
  }

  static bool QueryCancellationTraits(const BindStateBase* base,
                                      CancellationQueryMode mode) {
    const BindState* storage = static_cast<const BindState*>(base);
    if constexpr (kIsWeakMethod) {
      const auto& receiver = std::get<0>(storage->bound_args_);
      return mode == IS_CANCELLED ? !receiver : receiver.MaybeValid();
    } else if constexpr (IsCallback<Functor>::value) {
      return mode == IS_CANCELLED ? storage->functor_.IsCancelled()
                                  : storage->functor_.MaybeValid();
    } else {
      return QueryCancellationTraitsForNonCancellables(base, mode);
    }
  }
};

// --- Invocation -------------------------------------------------------------

template <typename StorageType, typename UnboundRunType>
struct Invoker;

template <typename StorageType, typename R, typename... UnboundArgs>
struct Invoker<StorageType, R(UnboundArgs...)> {
  static constexpr size_t kNumBoundArgs =
      std::tuple_size_v<decltype(StorageType::bound_args_)>;
  // A weak receiver is tested, then handed over as a raw pointer.
  using Indices =
      std::make_index_sequence<StorageType::kIsWeakMethod ? kNumBoundArgs - 1
                                                          : kNumBoundArgs>;

  // The invoke function of once callbacks: the functor and the bound
  // arguments are moved into the call.
  static R RunOnce(BindStateBase* base,
                   PassingType<UnboundArgs>... unbound_args) {
    StorageType* storage = static_cast<StorageType*>(base);
    return RunImpl(std::move(storage->functor_),
                   std::move(storage->bound_args_), Indices(),
                   std::forward<UnboundArgs>(unbound_args)...);
  }

  // The invoke function of repeating callbacks: the bound arguments are
  // passed without being given up.
  static R Run(BindStateBase* base, PassingType<UnboundArgs>... unbound_args) {
    StorageType* storage = static_cast<StorageType*>(base);
    return RunImpl(storage->functor_, std::as_const(storage->bound_args_),
                   Indices(), std::forward<UnboundArgs>(unbound_args)...);
  }

 private:
  template <typename Functor, typename BoundArgsTuple, size_t... indices>
  static R RunImpl(Functor&& functor,
                   BoundArgsTuple&& bound,
                   std::index_sequence<indices...>,
                   PassingType<UnboundArgs>... unbound_args) {
    using Traits = MakeFunctorTraits<Functor>;
    if constexpr (StorageType::kIsWeakMethod) {
      auto* receiver = std::get<0>(bound).get();
      if (!receiver)
        return;
      Traits::Invoke(
          std::forward<Functor>(functor), receiver,
          Unwrap(std::get<indices + 1>(std::forward<BoundArgsTuple>(bound)))...,
          std::forward<UnboundArgs>(unbound_args)...);
    } else {
      return Traits::Invoke(
          std::forward<Functor>(functor),
          Unwrap(std::get<indices>(std::forward<BoundArgsTuple>(bound)))...,
          std::forward<UnboundArgs>(unbound_args)...);
    }
  }
};

// --- Binding ----------------------------------------------------------------

// How a bound argument is stored: decayed, except that a raw-pointer
// receiver of a reference-counted object holds a reference, so the object
// lives as long as the callback.
template <bool is_receiver, typename Arg>
struct StorageTypeImpl {
  using Type = std::decay_t<Arg>;
};
template <typename Arg>
requires std::is_pointer_v<std::decay_t<Arg>> &&
    IsRefCountedType<std::remove_pointer_t<std::decay_t<Arg>>>
struct StorageTypeImpl<true, Arg> {
  using Type = scoped_refptr<std::remove_pointer_t<std::decay_t<Arg>>>;
};

template <bool is_method, typename Indices, typename... Args>
struct BindStateTypeImpl;
template <bool is_method, size_t... indices, typename... Args>
struct BindStateTypeImpl<is_method, std::index_sequence<indices...>, Args...> {
  template <typename Functor>
  using Type = BindState<
      std::decay_t<Functor>,
      typename StorageTypeImpl<is_method && indices == 0, Args>::Type...>;
};

template <typename Functor, typename... Args>
using MakeBindStateType =
    typename BindStateTypeImpl<MakeFunctorTraits<Functor>::is_method,
                               std::index_sequence_for<Args...>,
                               Args...>::template Type<Functor>;

// Whether a stored argument, as the invoke function hands it over, fits its
// parameter. A repeating state hands over const references, so a move-only
// value needs Passed().
template <bool is_once, typename Stored, typename Param>
constexpr bool BoundArgFits() {
  using Handed = std::conditional_t<is_once, Stored&&, const Stored&>;
  return std::is_convertible_v<decltype(Unwrap(std::declval<Handed>())), Param>;
}

template <bool is_once,
          bool is_method,
          typename Params,
          typename Stored,
          typename Indices>
struct BoundArgsFit;
template <bool is_once,
          bool is_method,
          typename... Params,
          typename... Stored,
          size_t... indices>
struct BoundArgsFit<is_once,
                    is_method,
                    TypeList<Params...>,
                    TypeList<Stored...>,
                    std::index_sequence<indices...>> {
  // The receiver is dereferenced rather than converted, so it is left out.
  static constexpr bool value =
      (((is_method && indices == 0) ||
        BoundArgFits<is_once,
                     Stored,
                     std::tuple_element_t<indices, std::tuple<Params...>>>()) &&
       ...);
};

template <typename State>
struct StoredArgs;
template <typename Functor, typename... Stored>
struct StoredArgs<BindState<Functor, Stored...>> {
  using List = TypeList<Stored...>;
};

// Receivers are raw pointers to reference-counted objects (which the
// callback then keeps alive), or wrapped or smart pointers: Unretained(p),
// scoped_refptr, WeakPtr. A raw pointer to anything else must say how its
// lifetime is ensured.
template <typename Receiver>
constexpr bool IsValidReceiver() {
  if constexpr (std::is_pointer_v<Receiver>)
    return IsRefCountedType<std::remove_pointer_t<Receiver>>;
  else if constexpr (std::is_pointer_v<decltype(Unwrap(
                         std::declval<const Receiver&>()))>)
    return true;
  else
    return requires(const Receiver& r) {
      *r;
    };
}

// A raw pointer to a reference-counted object among the arguments (the
// receiver aside) leaves its lifetime unsaid; the binding site says it with
// RetainedRef() or Unretained().
template <bool is_method, typename Indices, typename... Args>
struct HasRawRefCountedArg;
template <bool is_method, size_t... indices, typename... Args>
struct HasRawRefCountedArg<is_method,
                           std::index_sequence<indices...>,
                           Args...> {
  static constexpr bool value =
      ((!(is_method && indices == 0) && std::is_pointer_v<std::decay_t<Args>> &&
        IsRefCountedType<std::remove_pointer_t<std::decay_t<Args>>>) ||
       ...);
};

template <typename Functor>
struct IsOnceCallback : std::false_type {};
template <typename Signature>
struct IsOnceCallback<OnceCallback<Signature>> : std::true_type {};

template <bool is_once, typename Functor, typename... Args>
auto BindImpl(Functor&& functor, Args&&... args) {
  using Traits = MakeFunctorTraits<Functor>;
  static_assert(Traits::is_valid,
                "Bind takes a function, a method, a callback, or a callable "
                "object with one non-overloaded, non-template operator().");
  using RunType = typename Traits::RunType;
  using Params = ParamsOf<RunType>;
  static_assert(sizeof...(Args) <= Params::count,
                "More arguments bound than the function takes.");

  if constexpr (IsOnceCallback<std::decay_t<Functor>>::value) {
    static_assert(is_once,
                  "A OnceCallback can only be bound into a OnceCallback.");
    static_assert(!std::is_lvalue_reference_v<Functor> &&
                      !std::is_const_v<std::remove_reference_t<Functor>>,
                  "BindOnce takes a OnceCallback by rvalue: "
                  "BindOnce(std::move(callback), ...).");
  }

  using State = MakeBindStateType<Functor, Args...>;
  if constexpr (Traits::is_method) {
    static_assert(sizeof...(Args) > 0, "A method needs a bound receiver.");
    if constexpr (sizeof...(Args) > 0) {
      using Receiver =
          std::decay_t<std::tuple_element_t<0, std::tuple<Args...>>>;
      static_assert(IsValidReceiver<Receiver>(),
                    "A method's receiver is bound as Unretained(p), a "
                    "scoped_refptr, a WeakPtr, or a raw pointer to a "
                    "reference-counted object.");
      if constexpr (State::kIsWeakMethod) {
        static_assert(std::is_void_v<typename Params::Result>,
                      "A method bound to a WeakPtr must return void: it does "
                      "not run once the receiver is gone.");
      }
    }
  }
  static_assert(
      !HasRawRefCountedArg<Traits::is_method, std::index_sequence_for<Args...>,
                           Args...>::value,
      "A raw pointer to a reference-counted object is bound as "
      "RetainedRef(p), which keeps it alive, or Unretained(p).");
  static_assert(
      BoundArgsFit<is_once, Traits::is_method, typename Params::List,
                   typename StoredArgs<State>::List,
                   std::index_sequence_for<Args...>>::value,
      "A bound argument does not fit its parameter. A move-only value bound "
      "into a repeating callback needs Passed(); a non-const reference "
      "parameter cannot take a bound value.");

  using UnboundRunType = MakeUnboundRunType<RunType, sizeof...(Args)>;
  using CallbackType = std::conditional_t<is_once, OnceCallback<UnboundRunType>,
                                          RepeatingCallback<UnboundRunType>>;
  using InvokerType = Invoker<State, UnboundRunType>;
  typename CallbackType::PolymorphicInvoke invoke_func;
  if constexpr (is_once)
    invoke_func = &InvokerType::RunOnce;
  else
    invoke_func = &InvokerType::Run;
  return CallbackType(State::Create(
      reinterpret_cast<BindStateBase::InvokeFuncStorage>(invoke_func),
      std::forward<Functor>(functor), std::forward<Args>(args)...));
}

}  // namespace internal
}  // namespace base

#endif  // BASE_BIND_INTERNAL_H_
