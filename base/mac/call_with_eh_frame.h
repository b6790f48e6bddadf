// CallWithEHFrame: runs a callable inside a stack frame that no C++
// exception can be caught beyond. Callbacks that the platform's run loops
// invoke run in one, so that an exception escaping them ends the process
// right at the throw, with the thrower's frames still on the stack for the
// crash report, instead of unwinding into platform code.
//
//   base::mac::CallWithEHFrame([&] { delegate->DoWork(); });
#ifndef BASE_MAC_CALL_WITH_EH_FRAME_H_
#define BASE_MAC_CALL_WITH_EH_FRAME_H_

#include <type_traits>

namespace base::mac {

namespace internal {

// Calls `function(context)` inside the frame.
void CallWithEHFrame(void* context, void (*function)(void* context));

// The frame itself, in assembly: its unwind information names the
// personality routine below, which no compiler lets a C++ function choose.
extern "C" void base_mac_CallWithEHFrame(void* context,
                                         void (*function)(void* context));

}  // namespace internal

template <typename Callable>
void CallWithEHFrame(Callable&& callable) {
  using Stored = std::remove_reference_t<Callable>;
  internal::CallWithEHFrame(
      const_cast<std::remove_const_t<Stored>*>(&callable),
      [](void* context) { (*static_cast<Stored*>(context))(); });
}

}  // namespace base::mac

#endif  // BASE_MAC_CALL_WITH_EH_FRAME_H_
