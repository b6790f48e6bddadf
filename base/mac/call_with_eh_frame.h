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

// Calls `function(context)` in the frame; defined in assembly, since the
// frame needs an exception personality of its own.
extern "C" void base_mac_CallWithEHFrame(void* context,
                                         void (*function)(void* context));

}  // namespace internal

template <typename Callable>
void CallWithEHFrame(Callable&& callable) {
  using Stored = std::remove_reference_t<Callable>;
  internal::base_mac_CallWithEHFrame(
      const_cast<std::remove_const_t<Stored>*>(&callable),
      [](void* context) { (*static_cast<Stored*>(context))(); });
}

}  // namespace base::mac

#endif  // BASE_MAC_CALL_WITH_EH_FRAME_H_
