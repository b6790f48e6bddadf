// The frame of CallWithEHFrame (call_with_eh_frame.h), in x86-64 Mach-O
// assembly: a plain frame that calls function(context) and whose unwind
// information names base_mac_CxxPersonalityRoutine (through the indirect
// pc-relative encoding, as position-independent code must). The frame has
// no handler of its own, so no unwind can ever land in it.

asm(R"(
  .section __TEXT,__text,regular,pure_instructions
  .globl _base_mac_CallWithEHFrame
  .private_extern _base_mac_CallWithEHFrame
  .p2align 4, 0x90
_base_mac_CallWithEHFrame:
  .cfi_startproc
  .cfi_personality 155, _base_mac_CxxPersonalityRoutine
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
)");
