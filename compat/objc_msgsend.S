// objc_msgSend and objc_msgSendSuper for x86-64 (System V calling
// convention).
//
// They find the method for the receiver's class and selector in the class's
// method cache (internal/objc_runtime.h) and jump to it, so the method runs
// with every argument register and the stack exactly as the caller left
// them, %al (the vector-register count of a variadic call) included: only
// %r10 and %r11, which carry no arguments, are used. A cache miss saves
// the argument registers, asks the runtime (which fills the cache or ends
// the process for a message nobody answers) and restores them before the
// jump.

#if !defined(__x86_64__)
#error "objc_msgSend is written for x86-64 only"
#endif

#if defined(__CET__)
#define BRANCH_TARGET endbr64
#else
#define BRANCH_TARGET
#endif

// Object and class layout (internal/objc_runtime.h).
#define ISA 0
#define CLASS_CACHE 16
#define CACHE_MASK 0
#define ENTRY_SELECTOR 8
#define ENTRY_METHOD 16
#define SUPER_RECEIVER 0
#define SUPER_CLASS 8

// Looks the selector in %rsi up in the cache at %r10. On a hit, leaves the
// method in %r11 and goes on at `hit`; on a miss goes to `miss`.
.macro PROBE hit, miss
  movq %rsi, %r11
  andq CACHE_MASK(%r10), %r11
1:
  cmpq ENTRY_SELECTOR(%r10,%r11), %rsi
  jne 2f
  movq ENTRY_METHOD(%r10,%r11), %r11
  jmp \hit
2:
  cmpq $0, ENTRY_SELECTOR(%r10,%r11)
  je \miss
  addq $16, %r11
  andq CACHE_MASK(%r10), %r11
  jmp 1b
.endm

// Calls `lookup` (first two arguments as received) with every argument
// register saved, and leaves the method it returns in %r11.
.macro SLOW_LOOKUP lookup
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  subq $0xc0, %rsp
  movdqa %xmm0, 0x00(%rsp)
  movdqa %xmm1, 0x10(%rsp)
  movdqa %xmm2, 0x20(%rsp)
  movdqa %xmm3, 0x30(%rsp)
  movdqa %xmm4, 0x40(%rsp)
  movdqa %xmm5, 0x50(%rsp)
  movdqa %xmm6, 0x60(%rsp)
  movdqa %xmm7, 0x70(%rsp)
  movq %rdi, 0x80(%rsp)
  movq %rsi, 0x88(%rsp)
  movq %rdx, 0x90(%rsp)
  movq %rcx, 0x98(%rsp)
  movq %r8, 0xa0(%rsp)
  movq %r9, 0xa8(%rsp)
  movq %rax, 0xb0(%rsp)
  call \lookup
  movq %rax, %r11
  movdqa 0x00(%rsp), %xmm0
  movdqa 0x10(%rsp), %xmm1
  movdqa 0x20(%rsp), %xmm2
  movdqa 0x30(%rsp), %xmm3
  movdqa 0x40(%rsp), %xmm4
  movdqa 0x50(%rsp), %xmm5
  movdqa 0x60(%rsp), %xmm6
  movdqa 0x70(%rsp), %xmm7
  movq 0x80(%rsp), %rdi
  movq 0x88(%rsp), %rsi
  movq 0x90(%rsp), %rdx
  movq 0x98(%rsp), %rcx
  movq 0xa0(%rsp), %r8
  movq 0xa8(%rsp), %r9
  movq 0xb0(%rsp), %rax
  leave
  .cfi_def_cfa %rsp, 8
  .cfi_restore %rbp
.endm

  .text

// id objc_msgSend(id self, SEL op, ...)
  .globl objc_msgSend
  .type objc_msgSend, @function
  .p2align 4
objc_msgSend:
  .cfi_startproc
  BRANCH_TARGET
  testq %rdi, %rdi
  jz .Lnil
  movq ISA(%rdi), %r10
  movq CLASS_CACHE(%r10), %r10
  PROBE .Lsend, .Lsend_miss
.Lsend:
  jmp *%r11
.Lsend_miss:
  SLOW_LOOKUP compat_objc_LookUpMethod
  jmp *%r11
.Lnil:
  // A message to nil answers zero in every return register.
  xorl %eax, %eax
  xorl %edx, %edx
  xorps %xmm0, %xmm0
  xorps %xmm1, %xmm1
  ret
  .cfi_endproc
  .size objc_msgSend, .-objc_msgSend

// id objc_msgSendSuper(struct objc_super* super, SEL op, ...)
  .globl objc_msgSendSuper
  .type objc_msgSendSuper, @function
  .p2align 4
objc_msgSendSuper:
  .cfi_startproc
  BRANCH_TARGET
  movq SUPER_CLASS(%rdi), %r10
  movq CLASS_CACHE(%r10), %r10
  PROBE .Lsuper, .Lsuper_miss
.Lsuper_miss:
  SLOW_LOOKUP compat_objc_LookUpSuperMethod
.Lsuper:
  movq SUPER_RECEIVER(%rdi), %rdi
  jmp *%r11
  .cfi_endproc
  .size objc_msgSendSuper, .-objc_msgSendSuper

  .section .note.GNU-stack, "", @progbits
