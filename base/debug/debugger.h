// Detecting an attached debugger and breaking into it.
//
// The fatal-error paths use these: a FATAL message skips the stack trace when
// a debugger is attached (the debugger shows a better one), and ends with
// BreakDebugger, which stops in the debugger or ends the process.
#ifndef BASE_DEBUG_DEBUGGER_H_
#define BASE_DEBUG_DEBUGGER_H_

namespace base {
namespace debug {

// Whether a debugger traces this process. The kernel is asked on the first
// call only; later calls return that answer, even after a debugger attaches
// or detaches. Allocates nothing, so the crash handler may call it.
bool BeingDebugged();

// Stops in the attached debugger with a breakpoint trap. Without one, the
// trap signal ends the process; should execution ever continue past the
// trap, the process exits with status 1.
[[noreturn]] void BreakDebugger();

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_DEBUGGER_H_
