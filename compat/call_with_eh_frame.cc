// The frame of the system's CallWithEHFrame, in ELF form.
//
// The system writes that frame in Mach-O assembly (base/mac), which an ELF
// assembler does not take. This is the same frame for Linux: it calls
// function(context), and its unwind information names the system's
// personality routine, base_mac_CxxPersonalityRoutine, which the system
// defines. The routine is reached through a pointer in a shared data object
// (DW.ref), as position-independent ELF code must; the frame has no handler
// of its own, so no unwind can ever land in it.

asm(R"(
  .pushsection .text
  .globl base_mac_CallWithEHFrame
  .hidden base_mac_CallWithEHFrame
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
