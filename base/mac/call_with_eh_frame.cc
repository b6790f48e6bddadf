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

// The frame itself: a plain frame that calls function(context), whose
// unwind information names the personality above (reached through a
// pointer, as position-independent code must). The frame has no handler of
// its own, so control can never land in it during an unwind.
asm(R"(
  .pushsection .text
  .globl base_mac_CallWithEHFrame
  .type base_mac_CallWithEHFrame, @function
  .p2align 4
base_mac_CallWithEHFrame:
  .cfi_startproc
  .cfi_personality 0x9b, DW.ref.base_mac_CxxPersonalityRoutine
  endbr64
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  callq *%rsi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  retq
  .cfi_endproc
  .size base_mac_CallWithEHFrame, .-base_mac_CallWithEHFrame
  .popsection

  .pushsection .data.rel.local.DW.ref.base_mac_CxxPersonalityRoutine,"awG",@progbits,DW.ref.base_mac_CxxPersonalityRoutine,comdat
  .hidden DW.ref.base_mac_CxxPersonalityRoutine
  .weak DW.ref.base_mac_CxxPersonalityRoutine
  .p2align 3
  .type DW.ref.base_mac_CxxPersonalityRoutine, @object
  .size DW.ref.base_mac_CxxPersonalityRoutine, 8
DW.ref.base_mac_CxxPersonalityRoutine:
  .quad base_mac_CxxPersonalityRoutine
  .popsection
)");

}  // namespace base::mac::internal
