/*
 * Implements the untyped half of callbacks, where function pointers stored in the state's header
 * do the work of virtual functions. Destruction and cancellation queries go through them, so
 * nothing here knows the functor's type.
 */
#include "base/callback_internal.h"

#include "base/check.h"

namespace base::internal {

void BindStateBaseRefCountTraits::Destruct(const BindStateBase* bind_state) {
  bind_state->destructor_(bind_state);
}

BindStateBase::BindStateBase(InvokeFuncStorage polymorphic_invoke,
                             DestructorFunc destructor)
    : BindStateBase(polymorphic_invoke,
                    destructor,
                    &QueryCancellationTraitsForNonCancellables) {}

BindStateBase::BindStateBase(InvokeFuncStorage polymorphic_invoke,
                             DestructorFunc destructor,
                             QueryFunc query_cancellation_traits)
    : polymorphic_invoke_(polymorphic_invoke),
      destructor_(destructor),
      query_cancellation_traits_(query_cancellation_traits) {}

bool QueryCancellationTraitsForNonCancellables(
    const BindStateBase* base,
    BindStateBase::CancellationQueryMode mode) {
  // IS_CANCELLED therefore yields false and MAYBE_VALID yields true.
  return mode == BindStateBase::MAYBE_VALID;
}

// Takes over the count of 1 the state starts with; adding a reference here would leave it at 2 and
// leak.
CallbackBase::CallbackBase(BindStateBase* bind_state)
    : bind_state_(AdoptRef(bind_state)) {}

CallbackBase::~CallbackBase() = default;

bool CallbackBase::MaybeValid() const {
  CHECK(bind_state_);
  return bind_state_->MaybeValid();
}

void CallbackBase::Reset() {
  bind_state_.reset();
}

}  // namespace base::internal
