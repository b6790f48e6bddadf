#include "base/mac/call_with_eh_frame.h"

#include <unwind.h>

// The C++ runtime's own personality routine.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    _Unwind_Exception* exception_object,
    _Unwind_Context* context);

namespace base::mac::internal {

// The personality of CallWithEHFrame's frame. During the search for a
// handler it reports the end of the stack, so the search fails and the
// runtime ends the process at the throw, before anything is unwound. The
// cleanup phase and forced unwinds (thread exit) pass through the frame as
// through any other.
extern "C" _Unwind_Reason_Code base_mac_CxxPersonalityRoutine(
    int version,
    _Unwind_Action actions,
    _Unwind_Exception_Class exception_class,
    _Unwind_Exception* exception_object,
    _Unwind_Context* context) {
  if (actions & _UA_SEARCH_PHASE)
    return _URC_END_OF_STACK;
  return __gxx_personality_v0(version, actions, exception_class,
                              exception_object, context);
}

// Defined here rather than inline, so that every program that enters the
// frame also links the personality routine the frame names.
void CallWithEHFrame(void* context, void (*function)(void* context)) {
  base_mac_CallWithEHFrame(context, function);
}

}  // namespace base::mac::internal
