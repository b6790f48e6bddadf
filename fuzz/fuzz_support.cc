// Linked into every fuzz target.
//
// A failed check ends the process with a breakpoint trap. libFuzzer does not
// watch SIGTRAP, so the input that failed would be lost; an abort is what it
// reports, with the input saved beside the report.
#include <signal.h>
#include <stdlib.h>

namespace {

void AbortOnTrap(int) {
  abort();
}

__attribute__((constructor)) void InstallTrapHandler() {
  struct sigaction action = {};
  action.sa_handler = &AbortOnTrap;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, nullptr);
}

}  // namespace
