// BindOnce and BindRepeating: make callbacks from a function, a method, a
// callable object (a lambda, with or without captures) or another callback,
// with some leading arguments bound now and the rest given when it runs.
//
//   int Add(int a, int b);
//   OnceCallback<int(int)> add_two = BindOnce(&Add, 2);
//
//   BindOnce(&Foo::Bar, Unretained(foo));         // foo outlives the call
//   BindOnce(&Foo::Bar, foo_refptr);              // keeps Foo alive
//   BindOnce(&Foo::Bar, weak_factory_.GetWeakPtr());  // no-op once it's gone
//   BindOnce(&Consume, std::move(unique_ptr));    // moved in, moved out
//   BindRepeating(&Consume, Passed(std::move(p)));  // the same, runs once
//   BindOnce(&UseFoo, Owned(new Foo));            // deleted with the state
//
// Bound arguments are copied or moved into the bound state as they are
// given. A once callback moves them into the call; a repeating one passes
// them as const references, so a move-only value needs Passed() there and a
// non-const reference parameter cannot be bound at all.
//
// A method receiver given as a raw pointer must point to a reference-counted
// object, which the callback then holds a reference to; any other object is
// bound through Unretained() (its owner guarantees the lifetime) or a
// WeakPtr. Other arguments that point to reference-counted objects are bound
// as scoped_refptr, RetainedRef() or Unretained(), never as bare pointers.
// A method bound to a WeakPtr returns void; once the pointer is invalidated
// the callback reports IsCancelled() and running it does nothing.
#ifndef BASE_BIND_H_
#define BASE_BIND_H_

#include <memory>
#include <utility>

#include "base/bind_internal.h"
#include "base/callback.h"
#include "base/memory/scoped_refptr.h"

namespace base {

template <typename Functor, typename... Args>
auto BindOnce(Functor&& functor, Args&&... args) {
  return internal::BindImpl<true>(std::forward<Functor>(functor),
                                  std::forward<Args>(args)...);
}

template <typename Functor, typename... Args>
auto BindRepeating(Functor&& functor, Args&&... args) {
  return internal::BindImpl<false>(std::forward<Functor>(functor),
                                   std::forward<Args>(args)...);
}

// Binds a pointer without ownership or a reference: the caller guarantees
// that the object outlives every run.
template <typename T>
internal::UnretainedWrapper<T> Unretained(T* o) {
  return internal::UnretainedWrapper<T>(o);
}

// Binds a reference-counted object by reference while the function takes a
// raw pointer: the callback keeps the object alive.
template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(T* o) {
  return internal::RetainedRefWrapper<T>(o);
}
template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(scoped_refptr<T> o) {
  return internal::RetainedRefWrapper<T>(std::move(o));
}

// Gives the callback ownership of an object, which it deletes when the bound
// state goes; the function receives a raw pointer.
template <typename T>
internal::OwnedWrapper<T, std::default_delete<T>> Owned(T* o) {
  return internal::OwnedWrapper<T, std::default_delete<T>>(o);
}
template <typename T, typename Deleter>
internal::OwnedWrapper<T, Deleter> Owned(std::unique_ptr<T, Deleter>&& ptr) {
  return internal::OwnedWrapper<T, Deleter>(std::move(ptr));
}

// Moves a move-only value into a repeating callback, which moves it out into
// the function on its first run; running it again is a fatal error. Once
// callbacks need no wrapper: BindOnce(&F, std::move(value)).
template <typename T>
requires(!std::is_lvalue_reference_v<T>) internal::PassedWrapper<T> Passed(
    T&& scoper) {
  return internal::PassedWrapper<T>(std::move(scoper));
}
template <typename T>
internal::PassedWrapper<T> Passed(T* scoper) {
  return internal::PassedWrapper<T>(std::move(*scoper));
}

}  // namespace base

#endif  // BASE_BIND_H_
