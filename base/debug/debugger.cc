#include "base/debug/debugger.h"

#include <unistd.h>

#include "base/debug/alias.h"

namespace base {
namespace debug {

namespace {

// Passed to Alias so that the breakpoint's frame keeps something a crash dump
// can point at.
int g_break_debugger_marker = 0;

}  // namespace

void BreakDebugger() {
  Alias(&g_break_debugger_marker);
  // A breakpoint trap: a debugger stops here; without one the trap signal's
  // default action ends the process.
  asm volatile("int3");
  _exit(1);
}

}  // namespace debug
}  // namespace base
